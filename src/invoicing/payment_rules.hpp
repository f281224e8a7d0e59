#pragma once
// The paid status of a document, derived from its gross total and the sum of its
// payments, and the texts a payment request brings.
#include <expected>
#include <optional>
#include <string>

#include "common/dates.hpp"
#include "common/decimal.hpp"
#include "invoicing/error_rules.hpp"
#include "records/enumerations.hpp"

namespace quorvane::invoicing {

// The paid and open amounts of a document after a payment; `open` is the gross
// total minus `paid`, negative when more than the total was paid.
struct PaymentSummary {
    Decimal paid;
    Decimal open;
};

// "paid" once the payments reach a total above zero; "partially_paid" for any
// other sum above zero (so a total of 0 or below never becomes paid); with
// nothing paid the status stays `current`.
records::InvoiceStatus paid_status(const Decimal& total, const Decimal& paid, records::InvoiceStatus current);

// total - paid; paid_out_of_range when the difference leaves the decimal range.
std::expected<Decimal, InvoiceError> open_amount(const Decimal& total, const Decimal& paid);

// What is still to pay: none when nothing is open (paid in full, overpaid, or a
// total of 0 or below); paid_out_of_range as open_amount gives it.
std::expected<std::optional<Decimal>, InvoiceError> open_remainder(const Decimal& total, const Decimal& paid);

// The paid and open amounts once `amount` is paid on top of `paid`: refused
// with paid_out_of_range when the amount or the document's total paid reaches
// the amount limit, or the open amount leaves the decimal range, so that a
// payment is written only when every figure of its document, and every sum of
// documents, still computes.
std::expected<PaymentSummary, InvoiceError> summary_after_payment(const Decimal& total, const Decimal& paid,
                                                                  const Decimal& amount);

// The date to store for a payment: absent or blank is `today`; otherwise it must
// read as a date ("2025-03-01") and is stored in that form; none when it does not.
std::optional<std::string> payment_date(const std::optional<std::string>& paid_on, Date today);

}  // namespace quorvane::invoicing
