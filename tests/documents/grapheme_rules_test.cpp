/*
 * Pins down where a text may be split without tearing a visible character apart. The first table
 * lists the byte offsets at which characters begin, the second the longest beginning that ends on
 * such an offset within a byte bound, and the last test a cut counted in characters. Offsets,
 * bounds and lengths are UTF-8 bytes, so an accented e counts 3 and the family emoji 18, while the
 * cut's limit counts either of them as 1. The tests share no state.
 */
#include "documents/grapheme_rules.hpp"

#include <gtest/gtest.h>

#include <string>

#include "documents/layout_rules.hpp"

namespace quorvane::documents {
namespace {

TEST(GraphemeStarts, MarksJoinersFlagsAndJamoStayWithTheirCharacter) {
    // The ill-formed literal stands in two pieces because "\xffb" would be read as one longer hex
    // escape.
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

TEST(WholeCharactersWithin, EndsWhereACharacterBeginsAtOrBeforeTheBound) {
    const std::string accented = "e\u0301";  // 3 bytes
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 18 bytes
    const struct {
        const char* name;
        std::string text;
        std::size_t bytes;
        std::size_t length;
    } cases[] = {
        {"shorter than the bound", "abc", 10, 3},
        {"as long as the bound", "abc", 3, 3},
        {"letters", "abcdef", 4, 4},
        {"a letter's accent past the bound", accented + accented, 4, 3},
        {"a character beginning at the bound", accented + accented, 3, 3},
        {"inside a code point", "a\u00E9b", 2, 1},
        {"the first character longer", family + "x", 10, 0},
        {"a family after letters", "ab" + family + "x", 19, 2},
        {"a family whole", "ab" + family + "x", 20, 20},
        {"flags in pairs", "\U0001F1F3\U0001F1F1\U0001F1E7\U0001F1EA", 12, 8},
        {"jamo of one syllable", "\u1100\u1161\u11A8\u1100", 8, 0},
    };
    // A bound inside a character falls back to that character's start: 12 bytes into two flags of
    // 8 bytes gives 8.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(whole_characters_within(c.text, c.bytes), c.length);
    }
}

TEST(TruncateWithEllipsis, CountsCharactersWithTheirMarks) {
    std::string accents;
    for (int i = 0; i < 60; ++i) accents += "e\u0301";
    std::string kept;
    for (int i = 0; i < 51; ++i) kept += "e\u0301";
    // The ellipsis takes one of the 52 places, so 51 letters remain; 60 characters under a limit
    // of 60 stay whole.
    EXPECT_EQ(truncate_with_ellipsis(accents, 52), kept + "…");
    EXPECT_EQ(truncate_with_ellipsis(accents, 60), accents);
    EXPECT_EQ(truncate_with_ellipsis("\U0001F468\u200D\U0001F469\u200D\U0001F467xy", 2),
              "\U0001F468\u200D\U0001F469\u200D\U0001F467…");
}

}  // namespace
}  // namespace quorvane::documents
