#pragma once
// Fitting a text to its room on the page: cut with an ellipsis, or broken into
// lines. Every width is asked of `width_of`, the page's measure of a text as it
// is drawn at one size and weight (mm); widths only grow with length. No text
// longer than what the room can show is measured (shown_part), so a fitting
// costs in proportion to what is drawn, however long the text is.
//
//   const TextWidth width_of = [&](std::string_view t) { return page.text_width(t, 9, false); };
//   cut_to_width("Advieswerk in maart", width_of, 20);   // "Advieswerk i…"
//   wrap_to_width(footer, width_of, 170, 3);             // three lines at most
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::documents {

using TextWidth = std::function<float(std::string_view)>;

// The beginning of `text` that holds all of it that `room` can show: the whole
// text when that is short enough, else twice as many bytes (in whole
// characters) as the first beginning found wider than the room. A cut keeps
// less than that first beginning, as widths only grow with length, so what lies
// past the part given back would be cut anyway. Beginnings of 256 bytes and
// then of doubling length are measured, about twice what the room shows.
std::string_view shown_part(std::string_view text, const TextWidth& width_of, float room);

// The text when it is at most `room` wide; else its longest beginning that fits
// with "…" after it, ending where a character (grapheme_starts) ends, and "…".
std::string cut_to_width(std::string_view text, const TextWidth& width_of, float room);

// The text on lines of at most `room`: broken at blanks, and inside a word only
// where the word alone is wider than a line (after one character at least). The
// blanks where a line is broken are dropped. The last of `max_lines` lines takes
// the rest, cut by cut_to_width.
std::vector<std::string> wrap_to_width(std::string_view text, const TextWidth& width_of, float room,
                                       std::size_t max_lines);

}  // namespace quorvane::documents
