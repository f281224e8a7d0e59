#pragma once
// The built-in PDF of an invoice, quote, order confirmation or credit note, drawn
// from ready texts and amounts. Pure: no settings, no database.
//
//   std::expected<std::string, std::string> pdf = render_invoice_pdf(input, appearance);
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "documents/document_rules.hpp"
#include "documents/pdf_builder.hpp"
#include "records/enumerations.hpp"

namespace quorvane::documents {

// Where the texts of the top left end: 2 mm before the column at 130 mm that holds
// the title and the document's (or the letter's) dates.
inline constexpr float header_left_end = 128;
// The right end of the text area, where the rules end.
inline constexpr float right_margin = 190;
// No text passes this line, 5 mm from the page's edge; amounts and the letter's
// text may pass the right margin up to it.
inline constexpr float page_text_end = 205;
// The room left between a text and the next column.
inline constexpr float column_gap = 2;

// The letterhead block at the top left (name 14 pt bold, lines 8.5 pt), which the
// dunning letter shares: from the builder's cursor down, each text cut to end at
// header_left_end.
void draw_letterhead(PdfPageBuilder& page, const std::string& name, const std::vector<std::string>& lines);

// The trimmed footer at (20, 15) mm of the page being drawn, when not blank, cut
// at the right margin.
void draw_footer(PdfPageBuilder& page, const std::optional<std::string>& footer);

// A label that ends at least column_gap before the amount column at `amount_x`:
// at `x`, or further left when it is wider than the room.
float label_x_before(PdfPageBuilder& page, std::string_view label, float size, bool bold, float x, float amount_x);

// The money text of an amount at (x, cursor), drawn smaller when it would pass `end`
// (amounts are never cut); accent text when `accent`.
void write_amount(PdfPageBuilder& page, const Decimal& amount, float size, float x, float end, bool accent);

// The complete PDF file, or the writer's status text when drawing failed.
std::expected<std::string, std::string> render_invoice_pdf(const InvoicePdfInput& input, const PdfAppearance& appearance);

}  // namespace quorvane::documents
