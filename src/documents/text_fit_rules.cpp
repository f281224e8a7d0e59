#include "documents/text_fit_rules.hpp"

#include "documents/grapheme_rules.hpp"

namespace quorvane::documents {
namespace {

constexpr std::size_t first_measured_bytes = 256;

// The byte length of the longest beginning of the text that is at most `room`
// wide with `tail` after it, ending where a character ends (found by halving, as
// widths only grow with length); 0 when not even one character fits.
std::size_t fitting_length(std::string_view text, std::string_view tail, const TextWidth& width_of, float room) {
    const std::vector<std::size_t> starts = grapheme_starts(text);
    const auto begin = [&](std::size_t chars) { return chars < starts.size() ? starts[chars] : text.size(); };
    const auto fits = [&](std::size_t chars) {
        return width_of(std::string(text.substr(0, begin(chars))) + std::string(tail)) <= room;
    };
    std::size_t fitting = 0;
    std::size_t too_long = starts.size() + 1;
    while (too_long - fitting > 1) {
        const std::size_t middle = (fitting + too_long) / 2;
        if (fits(middle))
            fitting = middle;
        else
            too_long = middle;
    }
    return begin(fitting);
}

// Where the first line of the text ends: the whole text when it fits, else at
// the last blank before which it fits, else (its first word alone too wide)
// where that word reaches the end, after one character (grapheme_starts) at least.
std::size_t line_end(std::string_view whole, const TextWidth& width_of, float room) {
    const std::string_view text = shown_part(whole, width_of, room);
    if (text.size() == whole.size() && width_of(text) <= room) return text.size();
    std::size_t end = 0;
    for (std::size_t blank = text.find(' ', 1); blank != std::string_view::npos; blank = text.find(' ', blank + 1)) {
        if (width_of(text.substr(0, blank)) > room) break;
        end = blank;
    }
    if (end > 0) return end;
    const std::size_t cut = fitting_length(text.substr(0, text.find(' ')), "", width_of, room);
    if (cut > 0) return cut;
    const std::vector<std::size_t> starts = grapheme_starts(text);
    return starts.size() > 1 ? starts[1] : text.size();
}

}  // namespace

std::string_view shown_part(std::string_view text, const TextWidth& width_of, float room) {
    for (std::size_t bytes = first_measured_bytes; bytes < text.size(); bytes *= 2)
        if (width_of(text.substr(0, whole_characters_within(text, bytes))) > room)
            return text.substr(0, whole_characters_within(text, 2 * bytes));
    return text;
}

std::string cut_to_width(std::string_view text, const TextWidth& width_of, float room) {
    const std::string_view shown = shown_part(text, width_of, room);
    if (shown.size() == text.size() && width_of(text) <= room) return std::string(text);
    return std::string(shown.substr(0, fitting_length(shown, "…", width_of, room))) + "…";
}

std::vector<std::string> wrap_to_width(std::string_view text, const TextWidth& width_of, float room,
                                       std::size_t max_lines) {
    std::vector<std::string> lines;
    for (std::string_view rest = text; !rest.empty();) {
        if (lines.size() + 1 >= max_lines) {
            lines.push_back(cut_to_width(rest, width_of, room));
            break;
        }
        const std::size_t end = line_end(rest, width_of, room);
        lines.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end);
        while (rest.starts_with(' ')) rest.remove_prefix(1);
    }
    return lines;
}

}  // namespace quorvane::documents
