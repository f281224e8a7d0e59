#include "documents/ubl_price_rules.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "common/try.hpp"
#include "invoicing/amount_rules.hpp"

namespace quorvane::documents {
namespace {

using records::InvoiceLine;

// A unit price of at most this many places is written exactly; whether it has
// more is seen at `price_places_seen` places.
constexpr unsigned exact_price_places = 6;
constexpr unsigned price_places_seen = 12;

// quantity x price - net amount, taken in two parts, the price's cents and the
// rest: a large quantity times a price of many places has more digits than a
// decimal holds, but each part and the distance, when small, fit.
std::expected<Decimal, DecimalError> distance_from(const Decimal& quantity, const Decimal& price,
                                                   const Decimal& net_amount) {
    const Decimal cents = price.round_dp(2);
    QV_TRY(const Decimal rest, price.sub(cents));
    QV_TRY(const Decimal by_cents, quantity.mul(cents));
    QV_TRY(const Decimal by_rest, quantity.mul(rest));
    QV_TRY(const Decimal off_by_cents, by_cents.sub(net_amount));
    return off_by_cents.add(by_rest);
}

// quantity x price, rounded half-even to 2 places as line amounts are, is the net
// amount: the product lies within half a cent of it, or exactly half a cent off
// and the tie goes its way.
bool multiplies_out(const Decimal& quantity, const Decimal& price, const Decimal& net_amount) {
    static const Decimal half_cent = *Decimal::parse("0.005");
    const auto distance = distance_from(quantity, price, net_amount);
    if (!distance) return false;
    if (const auto size = distance->abs() <=> half_cent; size != 0) return size < 0;
    const auto product = net_amount.add(*distance);
    return product && product->round_dp(2) == net_amount;
}

// 10^n for n up to 18.
std::int64_t power_of_ten(unsigned n) {
    std::int64_t value = 1;
    for (unsigned i = 0; i < n; ++i) value *= 10;
    return value;
}

// The net price of one unit rounded half-even to `places` places (2 to 20): the
// line's own computation, which rounds to cents, for 10^(places - 2) units, divided
// by that many units. For 2 places, the line's computation for one unit.
std::expected<Decimal, invoicing::InvoiceError> unit_price_to(InvoiceLine line, bool prices_include_vat,
                                                              unsigned places) {
    const std::int64_t units = power_of_ten(places - 2);
    line.quantity = std::to_string(units);
    QV_TRY(const auto amounts, invoicing::line_net_amount(line, prices_include_vat));
    const auto price = amounts.net.div(Decimal::from_integer(units));
    if (!price) return std::unexpected(invoicing::InvoiceError::out_of_range);
    return *price;
}

// The value with the trailing zeros of its fraction dropped: 16.8750 is 16.875, 10.00 is 10.
Decimal without_trailing_zeros(const Decimal& value) {
    for (unsigned places = 0; places < value.scale(); ++places)
        if (value.round_dp(places) == value) return value.round_dp(places);
    return value;
}

// The exact net price of one unit, when it has at most `exact_price_places` places.
std::optional<Decimal> exact_unit_price(const InvoiceLine& line, bool prices_include_vat) {
    const auto seen = unit_price_to(line, prices_include_vat, price_places_seen);
    if (!seen) return std::nullopt;
    const Decimal exact = without_trailing_zeros(*seen);
    if (exact.scale() > exact_price_places) return std::nullopt;
    return exact;
}

// The net amount divided by the quantity, rounded to the fewest places from 2 up
// that multiply out. The quotient q is carried to as many places s as fit; rounded
// to p <= s places it lies within 10^-p of net / quantity, so quantity x price lies
// within |quantity| x 10^-p of the net amount, inside half a cent once
// 10^p > 200 |quantity|, which rounds to the net amount whatever the rule for ties.
// None when the quantity is 0 or the products leave the decimal range first.
std::optional<Decimal> quotient_price(const Decimal& quantity, const Decimal& net_amount) {
    const auto quotient = net_amount.div(quantity);
    if (!quotient) return std::nullopt;
    for (unsigned places = 2;; ++places) {
        const Decimal price = quotient->round_dp(places);
        if (multiplies_out(quantity, price, net_amount)) return price;
        if (places >= quotient->scale()) return std::nullopt;
    }
}

}  // namespace

std::expected<Decimal, invoicing::InvoiceError> ubl_line_price(const InvoiceLine& line, bool prices_include_vat,
                                                               const Decimal& quantity, const Decimal& net_amount) {
    QV_TRY(const Decimal to_cents, unit_price_to(line, prices_include_vat, 2));
    if (multiplies_out(quantity, to_cents, net_amount)) return to_cents;
    if (const auto exact = exact_unit_price(line, prices_include_vat);
        exact && multiplies_out(quantity, *exact, net_amount))
        return *exact;
    return quotient_price(quantity, net_amount).value_or(to_cents);
}

}  // namespace quorvane::documents
