#pragma once
// The built-in PDF of an invoice, quote, order confirmation or credit note, drawn
// from ready texts and amounts. Pure: no settings, no database.
//
//   std::string pdf = render_invoice_pdf(input, appearance);
#include <optional>
#include <string>
#include <vector>

#include "documents/document_rules.hpp"
#include "documents/pdf_builder.hpp"
#include "records/enumerations.hpp"

namespace quorvane::documents {

// The letterhead block at the top left (name 14 pt bold, lines 8.5 pt), which the
// dunning letter shares: from the builder's cursor down.
void draw_letterhead(PdfPageBuilder& page, const std::string& name, const std::vector<std::string>& lines);

// The trimmed footer at (20, 15) mm of the page being drawn, when not blank.
void draw_footer(PdfPageBuilder& page, const std::optional<std::string>& footer);

// The complete PDF file. Never fails.
std::string render_invoice_pdf(const InvoicePdfInput& input, const PdfAppearance& appearance);

}  // namespace quorvane::documents
