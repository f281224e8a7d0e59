// Percent-encoding of everything but the unreserved characters, and decoding
// with and without form rules and stray "%".
#include "common/percent_encoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {
namespace {

TEST(PercentEncode, EveryByteButTheUnreservedOnesInUpperCaseHex) {
    // The cases hold string views, which is enough as they all point into literals.
    struct Case {
        std::string_view text, encoded;
    };
    // The last text gives its length explicitly, since a view made from the bare literal would end
    // at the zero byte. The "é" in UTF-8 is encoded byte by byte, as %C3%A9.
    const std::vector<Case> cases{
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {" ", "%20"},
        {"+&=#/?%:", "%2B%26%3D%23%2F%3F%25%3A"},
        {"!*'()@,;$[]", "%21%2A%27%28%29%40%2C%3B%24%5B%5D"},
        {"\xC3\xA9.pdf", "%C3%A9.pdf"},
        {std::string_view("\0\x7F\xFF", 3), "%00%7F%FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_encode(c.text), c.encoded) << c.text;
}

TEST(PercentDecode, EscapesPlusAndStrayPercentByTheOptions) {
    const PercentDecoding plain{};
    const PercentDecoding form{.plus_as_space = true, .keep_stray_percent = true};
    struct Case {
        std::string_view text;
        PercentDecoding how;
        std::optional<std::string> decoded;
    };
    // Decoding is a single pass: in "a+b%2B" the plus from the escape stays a plus. In "%%41" the
    // first percent is not followed by two hex digits and is kept, then %41 becomes "A".
    const std::vector<Case> cases{
        {"", plain, ""},
        {"a%20b%2fc", plain, "a b/c"},
        {"%C3%a9", plain, "\xC3\xA9"},
        {"%00", plain, std::string("\0", 1)},
        {"a+b", plain, "a+b"},
        {"a+b%2B", {.plus_as_space = true}, "a b+"},
        {"%", plain, std::nullopt},
        {"%4", plain, std::nullopt},
        {"%zz", plain, std::nullopt},
        {"ok%2", plain, std::nullopt},
        {"100%", form, "100%"},
        {"%zz+%41", form, "%zz A"},
        {"%4", form, "%4"},
        {"%%41", form, "%A"},
        {"%25", form, "%"},
        {"50%+off", {.keep_stray_percent = true}, "50%+off"},
    };
    for (const auto& c : cases) {
        // PrintToString makes unprintable bytes readable in the failure message.
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(percent_decode(c.text, c.how), c.decoded);
    }
}

TEST(PercentDecode, UndoesTheEncodingOfEveryByte) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    EXPECT_EQ(percent_decode(percent_encode(all)), all);
    // The form rules cannot disturb encoded text: a space is written as %20, a plus as %2B and a
    // percent as %25, so neither a bare plus nor a stray percent occurs.
    EXPECT_EQ(percent_decode(percent_encode(all), {.plus_as_space = true, .keep_stray_percent = true}), all);
}

}  // namespace
}  // namespace quorvane
