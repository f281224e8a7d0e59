#pragma once
// The pure part of a document's PDF and engine data: the company block, the
// recipient block, the built-in renderer's input and the engine's data objects,
// all from records already read.
//
//   auto context = document_context(letterhead, iban_setting, relation, invoice);  // totals too
//   auto input = invoice_pdf_input(invoice, *context);                              // PdfLine rows
//   auto data = nodl_document_data(invoice, context->totals, name, address, iban);
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/decimal.hpp"
#include "invoicing/error_rules.hpp"
#include "records/document_records.hpp"
#include "records/enumerations.hpp"
#include "records/relation_records.hpp"

namespace quorvane::documents {

// The company block of every document.
struct CompanyLetterhead {
    std::string name;  // "Mijn bedrijf" when the company has no row
    std::vector<std::string> lines;
};

// The five settings of the letterhead, as stored.
struct LetterheadSettings {
    std::string address;
    std::string postcode_city;
    std::string vat;
    std::string iban;
    std::string email;
};

// Address, postcode and city, "BTW: " VAT, "IBAN: " IBAN, e-mail: each trimmed,
// only when not blank. A company without row (`stored_name` none) is "Mijn bedrijf".
CompanyLetterhead company_letterhead(const std::optional<std::string>& stored_name, const LetterheadSettings& settings);

// What an invoice-family document needs besides the invoice.
struct DocumentContext {
    CompanyLetterhead letterhead;
    std::optional<std::string> iban;  // company_iban as stored, when not blank
    std::string recipient_name;
    std::vector<std::string> recipient_lines;
    std::optional<std::string> recipient_address;
    records::DocLang lang = records::DocLang::nl;
    records::Totals totals;
};

// The context from what was read; a relation that does not exist (none) gives the
// relation id as the name, no lines and Dutch. The first line whose amounts cannot
// be computed is the error.
std::expected<DocumentContext, invoicing::InvoiceError> document_context(
    CompanyLetterhead letterhead, std::string_view iban_setting, const std::optional<records::Relation>& relation,
    const records::Invoice& invoice);

// One row of the built-in PDF's table.
struct PdfLine {
    std::string description;
    std::string quantity;   // printed unchanged
    std::string vat_label;  // printed unchanged
    std::optional<std::string> unit;
    Decimal unit_price;
    Decimal amount;  // the line's net amount
    bool is_text = false;
};

// The built-in renderer's input: every text composed, every amount computed.
struct InvoicePdfInput {
    std::string number;  // "CONCEPT" for a draft
    std::string issue_date;
    std::string currency;
    std::string company_name;
    std::vector<std::string> company_lines;
    std::string recipient_name;
    std::vector<std::string> recipient_lines;
    std::vector<PdfLine> lines;
    std::optional<std::string> due_date;
    std::optional<std::string> reference;
    Decimal net;
    Decimal vat;
    Decimal gross;
    records::DocLang lang = records::DocLang::nl;
    records::DocKind kind = records::DocKind::invoice;
};

// The filling of the input; the first item line that cannot be computed
// is the error.
std::expected<InvoicePdfInput, invoicing::InvoiceError> invoice_pdf_input(const records::Invoice& invoice,
                                                                          const DocumentContext& context);

// The engine's data object of an invoice-family document (`status`
// "betaald" for a paid document).
std::expected<nlohmann::json, invoicing::InvoiceError> nodl_document_data(const records::Invoice& invoice,
                                                                          const records::Totals& totals,
                                                                          std::string_view recipient_name,
                                                                          const std::optional<std::string>& address,
                                                                          const std::optional<std::string>& iban);

}  // namespace quorvane::documents
