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

// No text passes this line, 5 mm from the page's edge; the letter's text may pass
// the right margin up to it.
inline constexpr float page_text_end = 205;

// A text of the top left at (20, cursor), fitted (PdfPageBuilder::fit, down to
// smallest_text_size) to where its room ends (header_text_end): at the texts of
// the data column when it meets their band `beside`, at the logo, else at the
// right margin.
void write_header_text(PdfPageBuilder& page, std::string_view text, float size, bool bold, Band beside);

// The size of the document's (or the letter's) rows at the data column.
inline constexpr float data_size = 9;

// A row of the data column at (130, y): the label, a colon, a blank and the
// value, fitted (PdfPageBuilder::fit, down to smallest_text_size) to the right
// margin.
void draw_data_row(PdfPageBuilder& page, std::string_view label, std::string_view value, float y);

// The letterhead block at the top left (name 14 pt bold, lines 8.5 pt), which the
// dunning letter shares: from the builder's cursor down, each text written by
// write_header_text.
void draw_letterhead(PdfPageBuilder& page, const std::string& name, const std::vector<std::string>& lines, Band beside);

// The trimmed footer of the page being drawn, when not blank, at 8 pt from the
// left to the right margin: at (20, 15) mm when it fits on one line; else
// wrapped onto at most three lines, 3.5 mm apart with the last at 15 mm and the
// third cut with "…" when the text does not end there. When its lines would
// reach what is drawn on the page, they go on a new page of their own.
void draw_footer(PdfPageBuilder& page, const std::optional<std::string>& footer);

// Where the money text of an amount is drawn in a column at `x` (place_amount
// with the builder's widths): never past `end`, never into `left_bound`.
AmountPlace fit_amount(PdfPageBuilder& page, std::string_view money_text, float size, bool bold, float x, float end,
                       float left_bound);

// The columns of a totals block: the labels and the amounts.
struct TotalsColumns {
    float label_x = 0;
    float amount_x = 0;
};

// A totals row at the cursor: the money text of the amount at amount_x, ending by
// the right margin at the latest (fit_amount), and the label at label_x, or further
// left so that it ends at least column_gap before the amount; both accent text when
// `accent`. Gives the x of the label.
float draw_total_row(PdfPageBuilder& page, const TotalsColumns& columns, std::string_view label, const Decimal& amount,
                     float size, bool accent);

// The complete PDF file, or the writer's status text when drawing failed.
std::expected<std::string, std::string> render_invoice_pdf(const InvoicePdfInput& input, const PdfAppearance& appearance);

}  // namespace quorvane::documents
