// The UTF-8 decoder and what is built on it: one sequence's code point and
// length, the check, the lossy conversion, the encoder.
#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quorvane {
namespace {

struct DecodeCase {
    std::string_view bytes;
    bool valid;
    char32_t code_point;  // U+FFFD when not valid
    std::size_t length;
};

TEST(Utf8Decode, CodePointAndLengthOrTheIllFormedPart) {
    const std::vector<DecodeCase> cases{
        {"A", true, 0x41, 1},
        {std::string_view("\0", 1), true, 0, 1},
        {"\x7F", true, 0x7F, 1},
        {"\xC2\x80", true, 0x80, 2},
        {"\xDF\xBF", true, 0x7FF, 2},
        {"\xE0\xA0\x80", true, 0x800, 3},
        {"\xEF\xBF\xBF", true, 0xFFFF, 3},
        {"\xF0\x90\x80\x80", true, 0x10000, 4},
        {"\xF4\x8F\xBF\xBF", true, 0x10FFFF, 4},
        {"\xC3\xA9rest", true, 0xE9, 2},  // only the first sequence is read
        // Never a lead byte: one byte.
        {"\x80", false, 0xFFFD, 1},
        {"\xBF\x80", false, 0xFFFD, 1},
        {"\xC0\x80", false, 0xFFFD, 1},  // overlong
        {"\xC1\xBF", false, 0xFFFD, 1},
        {"\xF5\x80\x80\x80", false, 0xFFFD, 1},
        {"\xFF", false, 0xFFFD, 1},
        // A second byte outside the lead's range: the lead alone.
        {"\xE0\x9F\xBF", false, 0xFFFD, 1},      // overlong
        {"\xED\xA0\x80", false, 0xFFFD, 1},      // surrogate
        {"\xF0\x8F\xBF\xBF", false, 0xFFFD, 1},  // overlong
        {"\xF4\x90\x80\x80", false, 0xFFFD, 1},  // above U+10FFFF
        // Broken off after fitting bytes: the lead and those bytes.
        {"\xE2\x82", false, 0xFFFD, 2},
        {"\xE2\x82\x41", false, 0xFFFD, 2},
        {"\xF0\x9F\x98", false, 0xFFFD, 3},
        {"\xF0\x9F\x98\xC3\xA9", false, 0xFFFD, 3},
        {"\xC3", false, 0xFFFD, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
        const Utf8Sequence decoded = decode_utf8(c.bytes);
        EXPECT_EQ(decoded.valid, c.valid);
        EXPECT_EQ(decoded.code_point, c.code_point);
        EXPECT_EQ(decoded.length, c.length);
    }
}

TEST(Utf8Check, WholeTextMustBeWellFormed) {
    for (std::string_view text : {"", "plain", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xEF\xBB\xBF"})
        EXPECT_TRUE(is_valid_utf8(text)) << text;
    for (std::string_view text : {"ab\xE2\x82", "\x80", "a\xED\xB0\x80\x62", "\xC0\xAF", "ok\xF4\x90\x80\x80"})
        EXPECT_FALSE(is_valid_utf8(text)) << text;
}

TEST(Utf8Lossy, OneReplacementPerMaximalIllFormedPart) {
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(utf8_lossy("\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64"),
              "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d");
    EXPECT_EQ(utf8_lossy("\xC3\xA9 \xE2\x82\xAC"), "\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(utf8_lossy(""), "");
    std::string out = "x";
    append_utf8_lossy(out, "\xFF");
    EXPECT_EQ(out, "x" + fffd);
}

TEST(Utf8Encode, EncodedCodePointsDecodeBack) {
    for (const char32_t cp :
         {0x00, 0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF}) {
        std::string out;
        append_utf8(out, cp);
        const Utf8Sequence decoded = decode_utf8(out);
        EXPECT_TRUE(decoded.valid) << std::hex << static_cast<unsigned>(cp);
        EXPECT_EQ(decoded.code_point, cp);
        EXPECT_EQ(decoded.length, out.size());
    }
}

}  // namespace
}  // namespace quorvane
