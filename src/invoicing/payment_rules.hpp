#pragma once
// The paid status of a document, derived from its gross total and the sum of its
// payments, and the texts a payment request brings.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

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

// A payment that can be stored, built only valid: its amount above zero and
// below the amount limit, or none for what is still open on the document; its
// date a "%Y-%m-%d" date, kept in that form. Every way in makes its payment
// here, so these rules hold for all of them; what depends on the document (it
// is finalized and of the company, the total paid stays below the limit) is
// checked where the payment is stored (invoicing::settle_payment).
//
//   auto payment = PaymentToRecord::of_amount(amount, "2025-03-01", "bank", ref);
//   if (!payment) return std::unexpected(invoice_error(payment.error()));
class PaymentToRecord {
public:
    // paid_not_above_zero for an amount of 0 or below, paid_out_of_range for
    // one at or beyond the amount limit, paid_on_unreadable for a date that
    // does not read; in that order.
    static std::expected<PaymentToRecord, InvoiceError> of_amount(const Decimal& amount, std::string_view paid_on,
                                                                  std::string method,
                                                                  std::optional<std::string> reference);

    // What is still open when the payment is stored (nothing is stored when
    // nothing is open).
    static std::expected<PaymentToRecord, InvoiceError> of_remainder(std::string_view paid_on, std::string method,
                                                                     std::optional<std::string> reference);

    // None: the open remainder.
    const std::optional<Decimal>& amount() const { return amount_; }
    const std::string& paid_on() const { return paid_on_; }
    const std::string& method() const { return method_; }
    const std::optional<std::string>& reference() const { return reference_; }

private:
    PaymentToRecord(std::optional<Decimal> amount, std::string paid_on, std::string method,
                    std::optional<std::string> reference);

    std::optional<Decimal> amount_;
    std::string paid_on_;
    std::string method_;
    std::optional<std::string> reference_;
};

// The date to store for a payment: absent or blank is `today`; otherwise it must
// read as a date ("2025-03-01") and is stored in that form; none when it does not.
std::optional<std::string> payment_date(const std::optional<std::string>& paid_on, Date today);

}  // namespace quorvane::invoicing
