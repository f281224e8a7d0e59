// Cutting and wrapping long texts by the page's own widths: what is measured
// (what the shaper lays out) stays within what the room can show, and the
// result is still the longest text that fits.
#include "documents/text_fit_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "documents/grapheme_rules.hpp"
#include "documents/pdf_builder.hpp"
#include "support/sample_values.hpp"

namespace quorvane::documents {
namespace {

using testing::repeated;

// The page's widths at 9 pt, and the longest text they were asked to measure.
class MeasuredPage {
public:
    float width(std::string_view text) { return page_.text_width(text, 9, false); }
    TextWidth recorded() {
        return [this](std::string_view text) {
            longest = std::max(longest, text.size());
            return width(text);
        };
    }
    std::size_t longest = 0;

private:
    PdfPageBuilder page_{"€", PdfAppearance{}};
};

// The beginning of `text` one character longer than `end` bytes (characters
// here are shorter than 512 bytes).
std::string_view one_character_more(std::string_view text, std::size_t end) {
    std::size_t window = std::min<std::size_t>(512, text.size() - end);
    while (end + window < text.size() && (static_cast<unsigned char>(text[end + window]) & 0xC0) == 0x80) ++window;
    const auto starts = grapheme_starts(text.substr(end, window));
    return text.substr(0, end + (starts.size() > 1 ? starts[1] : window));
}

// A line of `end` bytes of `text` taken one step further: up to the next blank
// when it ends at one, else by one character.
std::string_view one_step_more(std::string_view text, std::size_t end) {
    if (text[end] == ' ') return text.substr(0, text.find(' ', end + 1));
    return one_character_more(text, end);
}

// A cut of `text` is the text when it fits, else its longest beginning that
// fits with "…".
void expect_longest_cut(MeasuredPage& page, std::string_view text, const std::string& cut, float room) {
    if (cut == text) {
        EXPECT_LE(page.width(text), room);
        return;
    }
    const std::string_view ellipsis = "…";
    ASSERT_TRUE(cut.ends_with(ellipsis));
    const std::string_view kept = std::string_view(cut).substr(0, cut.size() - ellipsis.size());
    ASSERT_TRUE(text.starts_with(kept));
    EXPECT_LE(page.width(cut), room);
    EXPECT_GT(page.width(std::string(one_character_more(text, kept.size())) + std::string(ellipsis)), room)
        << "a longer beginning fits too";
}

// Each line but the last fits and holds as much as fits; the last is the cut of
// the rest; the lines are the text's beginning with the blanks between them.
void expect_longest_lines(MeasuredPage& page, std::string_view text, const std::vector<std::string>& lines,
                          std::size_t max_lines, float room) {
    ASSERT_FALSE(lines.empty());
    ASSERT_LE(lines.size(), max_lines);
    std::string_view rest = text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        if (i + 1 == max_lines) {
            expect_longest_cut(page, rest, lines[i], room);
            return;
        }
        ASSERT_TRUE(rest.starts_with(lines[i]));
        EXPECT_LE(page.width(lines[i]), room);
        if (lines[i].size() < rest.size()) {
            EXPECT_GT(page.width(one_step_more(rest, lines[i].size())), room) << "a longer line fits too";
        }
        rest.remove_prefix(lines[i].size());
        while (rest.starts_with(' ')) rest.remove_prefix(1);
    }
    EXPECT_TRUE(rest.empty());
}

std::size_t longest_of(const std::vector<std::string>& lines) {
    std::size_t longest = 0;
    for (const auto& line : lines) longest = std::max(longest, line.size());
    return longest;
}

TEST(TextFit, MeasuresNoMoreThanTheRoomShowsAndStillFitsTheLongestText) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a word of 20,000 letters", repeated("x", 20'000)},
        {"words", repeated("lorem ", 4'000)},
        {"a short word, then a long one", "a " + repeated("x", 20'000)},
        {"letters with 30 marks each", repeated("x" + repeated("\u0308", 30), 400)},
        {"families joined by ZWJ", repeated(family, 1'000)},
        {"Hangul jamo", repeated("\u1100\u1161\u11A8", 2'000)},
        {"right to left with marks", repeated("\u0628\u0650\u0633\u0652\u0645\u0650 ", 2'000)},
    };
    constexpr float room = 80;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = printable_text(c.text);
        {
            SCOPED_TRACE("cut");
            MeasuredPage page;
            const std::string cut = cut_to_width(text, page.recorded(), room);
            EXPECT_LE(page.longest, 4 * cut.size() + 512);
            expect_longest_cut(page, text, cut, room);
        }
        for (const std::size_t max_lines : {std::size_t{3}, SIZE_MAX}) {
            SCOPED_TRACE("wrapped on " + std::to_string(max_lines) + " lines at most");
            MeasuredPage page;
            const auto lines = wrap_to_width(text, page.recorded(), room, max_lines);
            EXPECT_LE(page.longest, 4 * longest_of(lines) + 512);
            expect_longest_lines(page, text, lines, max_lines, room);
        }
    }
}

}  // namespace
}  // namespace quorvane::documents
