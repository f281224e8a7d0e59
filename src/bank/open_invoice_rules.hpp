#pragma once
// The invoices of a company that still have an amount open, as the matcher and
// the open-invoice list take them.
#include <expected>
#include <optional>
#include <string>

#include "bank/matching_rules.hpp"
#include "common/decimal.hpp"
#include "invoicing/error_rules.hpp"
#include "records/document_records.hpp"

namespace quorvane::bank {

// The invoice's gross total minus `paid`, exact.
std::expected<Decimal, invoicing::InvoiceError> outstanding_amount(const records::Invoice& invoice,
                                                                   const Decimal& paid);

// What the matcher and the open-invoice list take of `invoice` (kind invoice)
// when it has a number and its gross total minus `paid` is above zero; none
// otherwise. The relation's name and IBAN are left for the caller to add. A
// total that cannot be computed is the error.
std::expected<std::optional<OpenInvoice>, invoicing::InvoiceError> open_invoice(const records::Invoice& invoice,
                                                                                const Decimal& paid);

}  // namespace quorvane::bank
