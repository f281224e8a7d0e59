#include "invoicing/payment_rules.hpp"

#include "common/white_space.hpp"

namespace quorvane::invoicing {

using records::InvoiceStatus;

InvoiceStatus paid_status(const Decimal& total, const Decimal& paid, InvoiceStatus current) {
    const Decimal zero;
    if (total > zero && paid >= total) return InvoiceStatus::paid;
    if (paid <= zero) return current;
    return InvoiceStatus::partially_paid;
}

std::expected<std::optional<Decimal>, InvoiceError> open_remainder(const Decimal& total, const Decimal& paid) {
    auto rest = total.sub(paid);
    if (!rest) return std::unexpected(InvoiceError::out_of_range);
    if (*rest <= Decimal::zero()) return std::optional<Decimal>{};
    return std::optional<Decimal>{*rest};
}

std::optional<std::string> payment_date(const std::optional<std::string>& paid_on, Date today) {
    if (!paid_on || is_blank(*paid_on)) return format_date(today);
    auto date = parse_date(*paid_on);
    if (!date) return std::nullopt;
    return format_date(*date);
}

}  // namespace quorvane::invoicing
