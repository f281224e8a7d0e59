#pragma once
// The invoices of a company that still have an amount open, as the matcher and
// the open-invoice list take them.
#include <expected>
#include <string>
#include <unordered_map>
#include <vector>

#include "bank/matching_rules.hpp"
#include "common/decimal.hpp"
#include "invoicing/error_rules.hpp"
#include "records/document_records.hpp"
#include "records/relation_records.hpp"

namespace quorvane::bank {

// The invoice's gross total minus `paid`, exact.
std::expected<Decimal, invoicing::InvoiceError> outstanding_amount(const records::Invoice& invoice,
                                                                   const Decimal& paid);

// Of `invoices` (kind invoice, in the order given), those with a number whose
// gross total minus `paid` (by invoice id; none paid when absent) is above
// zero, with the name and IBAN of their relation when `relations` (by id) has
// it. The first total that cannot be computed is the error.
std::expected<std::vector<OpenInvoice>, invoicing::InvoiceError> open_invoices(
    const std::vector<records::Invoice>& invoices, const std::unordered_map<std::string, Decimal>& paid,
    const std::unordered_map<std::string, records::Relation>& relations);

}  // namespace quorvane::bank
