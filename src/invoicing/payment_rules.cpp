/*
 * Derives a document's status and open amount from its total and payments, and builds payments
 * whose date and amount have been checked. Sums go through checked decimal arithmetic, and a
 * result out of range comes back as an InvoiceError. A request's date usually passes payment_date
 * first, then one of the PaymentToRecord factories, which parse it again.
 */
#include "invoicing/payment_rules.hpp"

#include "common/try.hpp"
#include "common/white_space.hpp"

namespace quorvane::invoicing {

using records::InvoiceStatus;

InvoiceStatus paid_status(const Decimal& total, const Decimal& paid, InvoiceStatus current) {
    const Decimal zero;
    // The total must be above zero, or a total of -50 with nothing paid would count as paid, since
    // 0 >= -50. With a total of 100, a paid sum of 100 gives paid, 40 gives partially_paid and 0
    // keeps the current status.
    if (total > zero && paid >= total) return InvoiceStatus::paid;
    if (paid <= zero) return current;
    return InvoiceStatus::partially_paid;
}

std::expected<Decimal, InvoiceError> open_amount(const Decimal& total, const Decimal& paid) {
    auto open = total.sub(paid);
    if (!open) return std::unexpected(InvoiceError::paid_out_of_range);
    return *open;
}

std::expected<std::optional<Decimal>, InvoiceError> open_remainder(const Decimal& total, const Decimal& paid) {
    QV_TRY(const Decimal rest, open_amount(total, paid));
    // A total of 100 with 120 paid leaves -20, which is reported as nothing open and not as a
    // negative remainder.
    if (rest <= Decimal::zero()) return std::optional<Decimal>{};
    return std::optional<Decimal>{rest};
}

std::expected<PaymentSummary, InvoiceError> summary_after_payment(const Decimal& total, const Decimal& paid,
                                                                  const Decimal& amount) {
    // The amount is tested on its own as well as in the sum, because a negative `paid` could bring
    // the sum back under the limit.
    if (!below_amount_limit(amount)) return std::unexpected(InvoiceError::paid_out_of_range);
    auto paid_after = paid.add(amount);
    if (!paid_after || !below_amount_limit(*paid_after)) return std::unexpected(InvoiceError::paid_out_of_range);
    // With a total of 100, 30 paid before and an amount of 50, the summary is 80 paid and 20 open.
    QV_TRY(const Decimal open, open_amount(total, *paid_after));
    return PaymentSummary{*paid_after, open};
}

// Checks nothing itself, so it stays private and the two factories are the way to build a payment
// from values.
PaymentToRecord::PaymentToRecord(std::optional<Decimal> amount, std::string paid_on, std::string method,
                                 std::optional<std::string> reference)
    : amount_(std::move(amount)),
      paid_on_(std::move(paid_on)),
      method_(std::move(method)),
      reference_(std::move(reference)) {}

std::expected<PaymentToRecord, InvoiceError> PaymentToRecord::of_amount(const Decimal& amount,
                                                                        std::string_view paid_on, std::string method,
                                                                        std::optional<std::string> reference) {
    if (amount <= Decimal::zero()) return std::unexpected(InvoiceError::paid_not_above_zero);
    if (!below_amount_limit(amount)) return std::unexpected(InvoiceError::paid_out_of_range);
    // The date check and its stored form come from of_remainder, so both factories share one rule;
    // the amount is filled in afterwards.
    QV_TRY(auto made, of_remainder(paid_on, std::move(method), std::move(reference)));
    made.amount_ = amount;
    return made;
}

std::expected<PaymentToRecord, InvoiceError> PaymentToRecord::of_remainder(std::string_view paid_on,
                                                                           std::string method,
                                                                           std::optional<std::string> reference) {
    const auto date = parse_date(paid_on);
    if (!date) return std::unexpected(InvoiceError::paid_on_unreadable);
    return PaymentToRecord(std::nullopt, format_date(*date), std::move(method), std::move(reference));
}

std::optional<std::string> payment_date(const std::optional<std::string>& paid_on, Date today) {
    if (!paid_on || is_blank(*paid_on)) return format_date(today);
    auto date = parse_date(*paid_on);
    if (!date) return std::nullopt;
    return format_date(*date);
}

}  // namespace quorvane::invoicing
