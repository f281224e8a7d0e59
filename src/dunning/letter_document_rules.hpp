#pragma once
// What a dunning letter document is made from, taken from the dunning state of
// one invoice: the addressee block, the built-in renderer's input and the
// template engine's letter data.
//
//   auto input = letter_pdf_input(state, letterhead, format_date(today_local()));
//   auto data = documents::nodl_letter_data(letter_engine_input(state, letterhead, iban, today));
#include <string>
#include <vector>

#include "documents/document_rules.hpp"
#include "documents/letter_rules.hpp"
#include "dunning/state_rules.hpp"

namespace quorvane::dunning {

// The letter's own addressee: no VAT line, the street as stored.
struct LetterRecipient {
    std::string name;                // the relation's name; the relation id without one
    std::vector<std::string> lines;  // the street when not blank, then "postcode city" trimmed when not empty
};

LetterRecipient letter_recipient(const InvoiceDunning& state);

documents::DunningPdfInput letter_pdf_input(const InvoiceDunning& state, const documents::CompanyLetterhead& letterhead,
                                            std::string today);

// `iban`: the company_iban setting exactly as read.
documents::LetterDataInput letter_engine_input(const InvoiceDunning& state,
                                               const documents::CompanyLetterhead& letterhead, std::string iban,
                                               std::string today);

}  // namespace quorvane::dunning
