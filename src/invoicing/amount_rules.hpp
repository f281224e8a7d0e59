#pragma once
// The one computation of document amounts: line amounts, totals per VAT
// treatment, and the check of a document before it is kept or finalized.
// Every figure the system shows, sends or compares comes from here.
//
//   auto totals = compute_totals(invoice.lines, invoice.prices_include_vat);
//   if (!totals) return error_key(totals.error());
//   totals->gross.to_string();                       // "121.00"
//
// Amounts are exact decimals (see common/decimal.hpp for the scale rules that
// decide their texts). A line is rounded half to even to 2 places in exactly two
// places (its net, its VAT); document totals are plain sums of rounded lines.
#include <expected>
#include <string_view>
#include <vector>

#include "common/decimal.hpp"
#include "invoicing/error_rules.hpp"
#include "records/document_records.hpp"

namespace quorvane::invoicing {

struct LineAmounts {
    Decimal net;
    Decimal vat;
};

// A line's amount text: white space trimmed, then a plain decimal ("+2", "2_0",
// "10.00") or scientific notation ("2e0"); anything else is `error`.
std::expected<Decimal, InvoiceError> parse_decimal_text(std::string_view text, InvoiceError error);
// The same reading, with 0 for a text that does not read.
Decimal decimal_or_zero(std::string_view text);

// Net and VAT of one line. A text line is 0 and 0 and never fails; otherwise the
// first field that does not read (quantity, unit price, discount) is the error.
std::expected<LineAmounts, InvoiceError> line_net_amount(const records::InvoiceLine& line, bool prices_include_vat);

// The document totals with one row per treatment, in order of first appearance
// (text lines add zeros and may open a row). The first failing line is the error.
std::expected<records::Totals, InvoiceError> compute_totals(const std::vector<records::InvoiceLine>& lines,
                                                            bool prices_include_vat);

// A relation id that is not blank, at least one line, and computable lines, in
// that order. Whether the relation exists is the storage's question.
std::expected<void, InvoiceError> validate_invoice(const records::Invoice& invoice);
// validate_invoice with the totals it computed on the way.
std::expected<records::Totals, InvoiceError> checked_totals(const records::Invoice& invoice);

}  // namespace quorvane::invoicing
