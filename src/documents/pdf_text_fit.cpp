// Fitting texts to their room on the page: cutting with an ellipsis, shrinking,
// and breaking into lines, all by the widths the builder measures.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "documents/grapheme_rules.hpp"
#include "documents/pdf_builder.hpp"

namespace quorvane::documents {
namespace {

// The byte length of the longest beginning of the text that is at most `width`
// mm wide with `tail` after it, ending where a character ends (found by halving, as widths only grow with
// length); 0 when not even one character fits.
std::size_t fitting_length(PdfPageBuilder& page, std::string_view text, std::string_view tail, float size, bool bold,
                           float width) {
    const std::vector<std::size_t> starts = grapheme_starts(text);
    const auto begin = [&](std::size_t chars) { return chars < starts.size() ? starts[chars] : text.size(); };
    const auto fits = [&](std::size_t chars) {
        return page.text_width(std::string(text.substr(0, begin(chars))) + std::string(tail), size, bold) <= width;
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
std::size_t line_end(PdfPageBuilder& page, std::string_view text, float size, bool bold, float width) {
    if (page.text_width(text, size, bold) <= width) return text.size();
    std::size_t end = 0;
    for (std::size_t blank = text.find(' ', 1); blank != std::string_view::npos; blank = text.find(' ', blank + 1)) {
        if (page.text_width(text.substr(0, blank), size, bold) > width) break;
        end = blank;
    }
    if (end > 0) return end;
    const std::size_t cut = fitting_length(page, text.substr(0, text.find(' ')), "", size, bold, width);
    if (cut > 0) return cut;
    const std::vector<std::size_t> starts = grapheme_starts(text);
    return starts.size() > 1 ? starts[1] : text.size();
}

}  // namespace

std::string PdfPageBuilder::fit_text(std::string_view text, float size, bool bold, float width) {
    const std::string run = printable_text(text);
    if (text_width(run, size, bold) <= width) return run;
    return run.substr(0, fitting_length(*this, run, "…", size, bold, width)) + "…";
}

float PdfPageBuilder::fit_size(std::string_view text, float size, bool bold, float width, float smallest) {
    return fit_size_to([&](float s) { return text_width(text, s, bold); }, size, width, smallest);
}

FittedText PdfPageBuilder::fit(std::string_view text, float size, bool bold, float width, float smallest) {
    const float fitted = fit_size(text, size, bold, width, smallest);
    return {fit_text(text, fitted, bold, width), fitted};
}

std::vector<std::string> PdfPageBuilder::wrap_text(std::string_view text, float size, bool bold, float width,
                                                   std::size_t max_lines) {
    const std::string run = printable_text(text);
    std::vector<std::string> lines;
    for (std::string_view rest = run; !rest.empty();) {
        if (lines.size() + 1 >= max_lines) {
            lines.push_back(fit_text(rest, size, bold, width));
            break;
        }
        const std::size_t end = line_end(*this, rest, size, bold, width);
        lines.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end);
        while (rest.starts_with(' ')) rest.remove_prefix(1);
    }
    return lines;
}

}  // namespace quorvane::documents
