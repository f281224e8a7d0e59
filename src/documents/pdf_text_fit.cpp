// Fitting texts to their room on the page: cutting with an ellipsis, shrinking,
// and breaking into lines (text_fit_rules), all by the widths the builder measures.
#include <string>
#include <string_view>
#include <vector>

#include "documents/pdf_builder.hpp"
#include "documents/text_fit_rules.hpp"

namespace quorvane::documents {
namespace {

TextWidth measure(PdfPageBuilder& page, float size, bool bold) {
    return [&page, size, bold](std::string_view text) { return page.text_width(text, size, bold); };
}

}  // namespace

std::string PdfPageBuilder::fit_text(std::string_view text, float size, bool bold, float width) {
    return cut_to_width(printable_text(text), measure(*this, size, bold), width);
}

float PdfPageBuilder::fit_size(std::string_view text, float size, bool bold, float width, float smallest) {
    // A beginning wider than the room at the smallest size is wider at every size:
    // what follows it cannot change the size found.
    const std::string run = printable_text(text);
    const std::string_view shown = shown_part(run, measure(*this, smallest, bold), width);
    return fit_size_to([&](float s) { return text_width(shown, s, bold); }, size, width, smallest);
}

FittedText PdfPageBuilder::fit(std::string_view text, float size, bool bold, float width, float smallest) {
    const float fitted = fit_size(text, size, bold, width, smallest);
    return {fit_text(text, fitted, bold, width), fitted};
}

std::vector<std::string> PdfPageBuilder::wrap_text(std::string_view text, float size, bool bold, float width,
                                                   std::size_t max_lines) {
    return wrap_to_width(printable_text(text), measure(*this, size, bold), width, max_lines);
}

}  // namespace quorvane::documents
