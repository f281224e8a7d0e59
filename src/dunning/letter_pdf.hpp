#pragma once
// The built-in PDF of a dunning letter, drawn with the documents' page builder:
// letterhead, date, addressee, subject, the wrapped text and the amount table
// (outstanding, costs and interest when above zero, the total). No settings, no
// database: run it off the I/O threads (documents::render_off_io).
//
//   std::expected<std::string, std::string> pdf = render_dunning_letter_pdf(input, appearance);
#include <expected>
#include <string>

#include "documents/service.hpp"
#include "dunning/letter_document_rules.hpp"

namespace quorvane::dunning {

// The complete PDF file, or the writer's status text when drawing failed.
std::expected<std::string, std::string> render_dunning_letter_pdf(const LetterPdfInput& input, const documents::PdfAppearance& appearance);

}  // namespace quorvane::dunning
