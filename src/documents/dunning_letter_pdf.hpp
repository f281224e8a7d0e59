#pragma once
// The built-in PDF of a dunning letter: letterhead, date, addressee, subject, the
// wrapped text and the amount table (outstanding, costs and interest when above
// zero, the total). Pure: no settings, no database.
//
//   std::string pdf = render_dunning_letter_pdf(input, appearance);
#include <string>

#include "documents/letter_rules.hpp"
#include "documents/pdf_builder.hpp"

namespace quorvane::documents {

// The complete PDF file. Never fails.
std::string render_dunning_letter_pdf(const DunningPdfInput& input, const PdfAppearance& appearance);

}  // namespace quorvane::documents
