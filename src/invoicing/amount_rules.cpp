#include "invoicing/amount_rules.hpp"

#include <algorithm>

#include "invoicing/vat_rules.hpp"
#include "common/white_space.hpp"

namespace quorvane::invoicing {
namespace {

using records::InvoiceLine;
using records::LineType;
using records::Totals;
using records::TreatmentTotal;
using records::VatTreatment;

using Amount = std::expected<Decimal, InvoiceError>;

// Decimal arithmetic fails only by leaving its range.
Amount in_range(std::expected<Decimal, DecimalError> value) {
    if (!value) return std::unexpected(InvoiceError::out_of_range);
    return *value;
}

Amount sum(const Decimal& a, const Decimal& b) { return in_range(a.add(b)); }
Amount difference(const Decimal& a, const Decimal& b) { return in_range(a.sub(b)); }
Amount product(const Decimal& a, const Decimal& b) { return in_range(a.mul(b)); }

// (a x b) / c, the product taken first.
Amount product_over(const Decimal& a, const Decimal& b, const Decimal& c) {
    auto p = product(a, b);
    if (!p) return p;
    return in_range(p->div(c));
}

const Decimal hundred = Decimal::from_integer(100);

// amount x ((100 - discount) / 100), the factor computed first.
Amount discounted(const Decimal& amount, const Decimal& discount) {
    auto rest = difference(hundred, discount);
    if (!rest) return rest;
    auto factor = in_range(rest->div(hundred));
    if (!factor) return factor;
    return product(amount, *factor);
}

// The line's amount before rounding: quantity x unit price, less the discount.
Amount line_amount(const InvoiceLine& line) {
    auto quantity = parse_decimal_text(line.quantity, InvoiceError::invalid_quantity);
    if (!quantity) return quantity;
    auto price = parse_decimal_text(line.unit_price, InvoiceError::invalid_price);
    if (!price) return price;
    auto amount = product(*quantity, *price);
    if (!amount || !line.discount_pct) return amount;
    auto discount = parse_decimal_text(*line.discount_pct, InvoiceError::invalid_discount);
    if (!discount) return discount;
    return discounted(*amount, *discount);
}

// Prices include VAT: the net is the rounded amount x 100 / divisor, the VAT what
// remains of the rounded gross.
std::expected<LineAmounts, InvoiceError> split_gross(const Decimal& amount, const Decimal& divisor) {
    auto net = product_over(amount, hundred, divisor);
    if (!net) return std::unexpected(net.error());
    const Decimal rounded_net = net->round_dp(2);
    auto vat = difference(amount.round_dp(2), rounded_net);
    if (!vat) return std::unexpected(vat.error());
    return LineAmounts{rounded_net, *vat};
}

// Prices exclude VAT: the net is the rounded amount, the VAT the rounded rate of it.
std::expected<LineAmounts, InvoiceError> add_vat(const Decimal& amount, const Decimal& rate) {
    const Decimal net = amount.round_dp(2);
    auto vat = product_over(net, rate, hundred);
    if (!vat) return std::unexpected(vat.error());
    return LineAmounts{net, vat->round_dp(2)};
}

// Adds the line to its treatment's row, opening the row on first sight.
std::expected<void, InvoiceError> add_to_row(std::vector<TreatmentTotal>& rows, VatTreatment treatment,
                                             const LineAmounts& line) {
    auto row = std::ranges::find(rows, treatment, &TreatmentTotal::treatment);
    if (row == rows.end()) {
        rows.push_back(TreatmentTotal{treatment, line.net, line.vat});
        return {};
    }
    auto net = sum(row->net, line.net);
    auto vat = sum(row->vat, line.vat);
    if (!net || !vat) return std::unexpected(InvoiceError::out_of_range);
    row->net = *net;
    row->vat = *vat;
    return {};
}

}  // namespace

std::expected<Decimal, InvoiceError> parse_decimal_text(std::string_view text, InvoiceError error) {
    auto value = Decimal::parse(trim_white_space(text));
    if (!value) return std::unexpected(error);
    return *value;
}

Decimal decimal_or_zero(std::string_view text) {
    return Decimal::parse(trim_white_space(text)).value_or(Decimal::zero());
}

std::expected<LineAmounts, InvoiceError> line_net_amount(const InvoiceLine& line, bool prices_include_vat) {
    if (line.line_type == LineType::text) return LineAmounts{};
    auto amount = line_amount(line);
    if (!amount) return std::unexpected(amount.error());
    auto rate = vat_rate(line.vat);
    if (!rate) return LineAmounts{amount->round_dp(2), Decimal::zero()};
    auto divisor = vat_divisor(line.vat);
    if (prices_include_vat && divisor) return split_gross(*amount, *divisor);
    return add_vat(*amount, *rate);
}

std::expected<Totals, InvoiceError> compute_totals(const std::vector<InvoiceLine>& lines, bool prices_include_vat) {
    Totals totals;
    for (const auto& line : lines) {
        auto amounts = line_net_amount(line, prices_include_vat);
        if (!amounts) return std::unexpected(amounts.error());
        auto net = sum(totals.net, amounts->net);
        auto vat = sum(totals.vat, amounts->vat);
        if (!net || !vat) return std::unexpected(InvoiceError::out_of_range);
        totals.net = *net;
        totals.vat = *vat;
        if (auto added = add_to_row(totals.by_treatment, line.vat, *amounts); !added)
            return std::unexpected(added.error());
    }
    auto gross = sum(totals.net, totals.vat);
    if (!gross) return std::unexpected(gross.error());
    totals.gross = *gross;
    return totals;
}

std::expected<Totals, InvoiceError> checked_totals(const records::Invoice& invoice) {
    if (is_blank(invoice.relation_id)) return std::unexpected(InvoiceError::no_relation);
    if (invoice.lines.empty()) return std::unexpected(InvoiceError::no_lines);
    return compute_totals(invoice.lines, invoice.prices_include_vat);
}

std::expected<void, InvoiceError> validate_invoice(const records::Invoice& invoice) {
    if (auto totals = checked_totals(invoice); !totals) return std::unexpected(totals.error());
    return {};
}

}  // namespace quorvane::invoicing
