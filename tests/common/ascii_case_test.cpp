// ASCII case: only A-Z change, other bytes and UTF-8 stay as they are.
#include "common/ascii_case.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace quorvane {
namespace {

TEST(AsciiCase, OnlyCapitalsAToZAreLowered) {
    struct Case {
        std::string_view text, lower;
    };
    const std::vector<Case> cases{
        {"", ""},
        {"Content-Type", "content-type"},
        {"@AZ[`az{", "@az[`az{"},  // the neighbours of both ranges stay
        {"KLASSIEK 1", "klassiek 1"},
        {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},  // ÉTÉ: only the T
        {"\xC4\xB0", "\xC4\xB0"},                    // İ
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ascii_lower(c.text), c.lower) << c.text;
        EXPECT_TRUE(equals_ignoring_ascii_case(c.text, c.lower)) << c.text;
    }
}

TEST(AsciiCase, EqualityIgnoresOnlyAsciiCase) {
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    const std::vector<Case> cases{
        {"TRUE", "true", true},
        {"tRuE", "TrUe", true},
        {"true", "true ", false},
        {"", "", true},
        {"@", "`", false},  // one apart from "A"/"a", but no letters
        {"[", "{", false},
        {"\xC3\x89", "\xC3\xA9", false},  // É and é
    };
    for (const auto& c : cases) EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace quorvane
