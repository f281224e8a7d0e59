#pragma once
// What a dunning letter document is made from, taken from the dunning state of
// one invoice: the addressee block, the built-in letter's input, the template
// engine's letter data, and the file name the document goes by.
//
//   auto input = letter_pdf_input(state, letterhead, format_date(today_local()));
//   auto data = nodl_letter_data(letter_engine_input(state, letterhead, iban, today));
//   letter_file_name(state.invoice);                          // "aanmaning-2025-0001.pdf"
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/decimal.hpp"
#include "documents/document_rules.hpp"
#include "dunning/state_rules.hpp"
#include "records/enumerations.hpp"

namespace quorvane::dunning {

// The letter's own addressee: no VAT line, the street as stored.
struct LetterRecipient {
    std::string name;                // the relation's name; the relation id without one
    std::vector<std::string> lines;  // the street when not blank, then "postcode city" trimmed when not empty
};

LetterRecipient letter_recipient(const InvoiceDunning& state);

// "aanmaning-{number}.pdf" (the number unchanged).
std::string letter_file_name(const records::Invoice& invoice);

// --- the built-in letter ----------------------------------------------------

// A dunning letter with its texts finished and its amounts computed, as the
// built-in renderer draws it (letter_pdf.hpp).
struct LetterPdfInput {
    std::string company_name;
    std::vector<std::string> company_lines;
    std::string recipient_name;
    std::vector<std::string> recipient_lines;
    std::string date;  // the letter's date
    std::string subject;
    std::string body;  // a line feed starts a new line, an empty line leaves a gap
    std::string invoice_number;
    std::string invoice_date;  // not printed
    std::string due_date;      // empty when the invoice has none
    std::string currency;
    Decimal outstanding;
    Decimal costs;
    Decimal interest;
    Decimal total;
    records::DocLang lang = records::DocLang::nl;
};

LetterPdfInput letter_pdf_input(const InvoiceDunning& state, const documents::CompanyLetterhead& letterhead,
                                std::string today);

// --- the template engine's letter -------------------------------------------

// The texts of a dunning letter for the engine.
struct LetterDataInput {
    std::string sender;
    std::string subject;
    std::string recipient_name;
    std::optional<std::string> address;
    std::string letter_date;
    std::string invoice_number;
    std::string invoice_date;
    std::string due_date;
    std::optional<std::string> iban;
    std::string body;
    std::string outstanding;
    std::string costs;
    std::string interest;
    std::string total;
};

// `iban`: the company_iban setting exactly as read.
LetterDataInput letter_engine_input(const InvoiceDunning& state, const documents::CompanyLetterhead& letterhead,
                                    std::string iban, std::string today);

// The body split into paragraphs at "\n\n"; inside a piece each "\n" becomes a
// blank; pieces trimmed; empty ones dropped.
std::vector<std::string> letter_paragraphs(std::string_view body);

// The engine's data object of a dunning letter. Never fails.
nlohmann::json nodl_letter_data(const LetterDataInput& letter);

}  // namespace quorvane::dunning
