// Base64 of the standard alphabet, with and without padding, and the strict
// reader of the unpadded form.
#include "common/base64.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {
namespace {

// The conversion to an unsigned byte is modulo 256, so "\xFB" becomes 251 whether char is signed
// or not.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64Encode, StandardAlphabetWithAndWithoutPadding) {
    struct Case {
        std::string_view bytes, padded, unpadded;
    };
    // For "f", 0x66 is 01100110: the first six bits give 25, "Z", and the last two, filled up with
    // four zero bits, give 32, "g". The explicit length in the last case keeps the NUL bytes,
    // which would otherwise end the view at once.
    const std::vector<Case> cases{
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {"k:", "azo=", "azo"},
        // Bytes above 0x7F (a signed char would spoil them) and the last two letters.
        {"\xFB\xFF", "+/8=", "+/8"},
        {"\xFF\xFE\xFD", "//79", "//79"},
        {std::string_view("\0\0", 2), "AAA=", "AAA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(base64_encode(c.bytes), c.padded);
        EXPECT_EQ(base64_encode(c.bytes, Base64Padding::without), c.unpadded);
        EXPECT_EQ(base64_encode(bytes_of(c.bytes), Base64Padding::without), c.unpadded) << "from bytes";
        // Only the unpadded text is decoded, since the decoder refuses padding.
        EXPECT_EQ(base64_decode(c.unpadded), bytes_of(c.bytes));
    }
}

TEST(Base64Decode, RefusesEverythingButTheOneUnpaddedText) {
    struct Case {
        std::string_view text, why;
    };
    // One character left over holds six bits, too few for a byte. In "Zh" the "h" is 33, 100001,
    // whose low four bits belong to no byte and must be zero, so "Zg" is the one text for "f". In
    // the same way "Zm9" leaves two bits of which one is set.
    const std::vector<Case> cases{
        {"Zg==", "padding"},
        {"Zg=", "padding"},
        {"Z", "a length one past a multiple of four"},
        {"Zm9vY", "a length one past a multiple of four"},
        {"Zh", "unused bits set"},
        {"Zm9", "unused bits set"},
        {"Zm-v", "URL-safe alphabet"},
        {"Zm_v", "URL-safe alphabet"},
        {"Zm9v\r\n", "line end"},
        {"Zm 9v", "blank"},
        {std::string_view("Zm\0v", 4), "NUL"},
    };
    for (const auto& c : cases) EXPECT_EQ(base64_decode(c.text), std::nullopt) << c.text << ": " << c.why;
}

}  // namespace
}  // namespace quorvane
