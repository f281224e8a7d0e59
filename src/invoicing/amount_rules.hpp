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

// How far the amounts of a computation may reach. Documents stored earlier are
// read as they are: only the decimal range bounds them. What is written (a new
// or changed document, a finalize) and what a preview shows keeps every value
// and every amount computed from them below the amount limit
// (common/decimal.hpp), so that any sum of documents stays in range.
enum class AmountBound {
    decimal_range,
    amount_limit,
};

// A line's amount text: white space trimmed, then a plain decimal ("+2", "2_0",
// "10.00") or scientific notation ("2e0"); anything else is `error`.
std::expected<Decimal, InvoiceError> parse_decimal_text(std::string_view text, InvoiceError error);
// The same reading, with 0 for a text that does not read.
Decimal decimal_or_zero(std::string_view text);

// Net and VAT of one line. A text line is 0 and 0 and never fails; otherwise the
// first field that does not read (quantity, unit price, discount) is the error.
// An amount that leaves its bound fails with the key of the step that made it:
// the quantity or unit price itself, quantity x unit price (the price's key),
// the discounted amount (the discount's key), then the rounded net, the VAT and
// their sum (out_of_range, answered with the price's key).
std::expected<LineAmounts, InvoiceError> line_net_amount(const records::InvoiceLine& line, bool prices_include_vat,
                                                         AmountBound bound = AmountBound::decimal_range);

// The document totals with one row per treatment, in order of first appearance
// (text lines add zeros and may open a row). The first failing line is the error;
// then a total or a row that leaves its bound is out_of_range.
std::expected<records::Totals, InvoiceError> compute_totals(const std::vector<records::InvoiceLine>& lines,
                                                            bool prices_include_vat,
                                                            AmountBound bound = AmountBound::decimal_range);

// A relation id that is not blank, at least one line, and lines computable
// within the amount limit, in that order. Whether the relation exists is the
// storage's question.
std::expected<void, InvoiceError> validate_invoice(const records::Invoice& invoice);
// validate_invoice with the totals it computed on the way.
std::expected<records::Totals, InvoiceError> checked_totals(const records::Invoice& invoice);

// Lines kept to make documents of later (a recurring template's): a field that
// does not read passes here, since the document made of it is refused then; but
// a quantity, unit price or discount that reads must lie below the amount limit,
// and when every line reads, so must each line amount and total.
std::expected<void, InvoiceError> check_kept_lines(const std::vector<records::InvoiceLine>& lines,
                                                   bool prices_include_vat);

}  // namespace quorvane::invoicing
