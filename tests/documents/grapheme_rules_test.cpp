#include "documents/grapheme_rules.hpp"

#include <gtest/gtest.h>

#include "documents/layout_rules.hpp"

namespace quorvane::documents {
namespace {

TEST(GraphemeStarts, MarksJoinersFlagsAndJamoStayWithTheirCharacter) {
    const struct {
        std::string text;
        std::vector<std::size_t> starts;
    } cases[] = {
        {"", {}},
        {"ab", {0, 1}},
        {"e\u0301x", {0, 3}},                                            // e and its accent
        {"\u05E9\u05C1\u05B8a", {0, 6}},                                 // Hebrew letter with two points
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467!", {0, 18}},        // one family
        {"\U0001F1F3\U0001F1F1\U0001F1E7\U0001F1EA", {0, 8}},            // two flags
        {"\u1100\u1161\u11A8x", {0, 9}},                                 // one syllable of jamo
        {"\U0001F44D\U0001F3FD.", {0, 8}},                               // a thumb with its skin tone
        {"a\xff" "b", {0, 1, 2}},                                        // ill-formed: each sequence alone
    };
    for (const auto& c : cases) EXPECT_EQ(grapheme_starts(c.text), c.starts) << c.text;
}

TEST(TruncateWithEllipsis, CountsCharactersWithTheirMarks) {
    std::string accents;
    for (int i = 0; i < 60; ++i) accents += "e\u0301";
    std::string kept;
    for (int i = 0; i < 51; ++i) kept += "e\u0301";
    EXPECT_EQ(truncate_with_ellipsis(accents, 52), kept + "…");
    EXPECT_EQ(truncate_with_ellipsis(accents, 60), accents);
    EXPECT_EQ(truncate_with_ellipsis("\U0001F468\u200D\U0001F469\u200D\U0001F467xy", 2),
              "\U0001F468\u200D\U0001F469\u200D\U0001F467…");
}

}  // namespace
}  // namespace quorvane::documents
