// The trim of Unicode white space: every White_Space character goes at both
// ends, its neighbours in the code table and broken sequences stay.
#include "common/white_space.hpp"

#include <gtest/gtest.h>

#include <concepts>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {
namespace {

TEST(WhiteSpace, EveryWhiteSpaceCharacterIsTrimmedAtBothEnds) {
    const std::vector<std::string> spaces = {
        "\t",           "\n",           "\v",           "\f",           "\r",           " ",
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
        "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
        "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
        "\xE3\x80\x80",
    };
    for (const auto& space : spaces) {
        SCOPED_TRACE(space);
        EXPECT_EQ(white_space_length(space + "12.50"), space.size());
        EXPECT_EQ(trim_white_space(space + space + "12.50" + space), "12.50");
        EXPECT_TRUE(is_blank(space));
    }
}

TEST(WhiteSpace, OtherCharactersAndBrokenSequencesStay) {
    const std::vector<std::string> kept = {
        "\x08",         "\x0E",         "\x1C",         "\x1F", "\xC2\xA1", "\xC2\x84", "\xE2\x80\x8B",
        "\xE2\x80\x8C", "\xEF\xBB\xBF", "\xE3\x80\x81", "\xC2", "\xE2\x80", "\x85",     "x",
    };
    for (const auto& other : kept) {
        SCOPED_TRACE(other);
        EXPECT_EQ(white_space_length(other + "1"), 0u);
        EXPECT_EQ(trim_white_space(other + "1" + other), other + "1" + other);
        EXPECT_FALSE(is_blank(other));
    }
    EXPECT_EQ(trim_white_space(""), "");
    EXPECT_EQ(white_space_length(""), 0u);
}

// A view into a string that dies at the end of its statement would dangle: a
// temporary is trimmed into a string of its own, anything else into a view.
TEST(WhiteSpace, ATemporaryStringIsTrimmedIntoAStringOfItsOwn) {
    static_assert(std::same_as<decltype(trim_white_space(std::string())), std::string>);
    static_assert(std::same_as<decltype(trim_white_space(std::declval<std::string&>())), std::string_view>);
    static_assert(std::same_as<decltype(trim_white_space(std::declval<const std::string&>())), std::string_view>);
    static_assert(std::same_as<decltype(trim_white_space("text")), std::string_view>);
    const auto trimmed = trim_white_space(std::string("\u00a0 a name long enough to live on the heap \t"));
    EXPECT_EQ(trimmed, "a name long enough to live on the heap");
}

}  // namespace
}  // namespace quorvane
