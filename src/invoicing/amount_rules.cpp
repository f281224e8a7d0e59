#include "invoicing/amount_rules.hpp"

#include <algorithm>
#include <array>

#include "common/try.hpp"
#include "common/white_space.hpp"
#include "invoicing/vat_rules.hpp"

namespace quorvane::invoicing {
namespace {

using records::InvoiceLine;
using records::LineType;
using records::Totals;
using records::TreatmentTotal;
using records::VatTreatment;

using Amount = std::expected<Decimal, InvoiceError>;
using Arithmetic = std::expected<Decimal, DecimalError>;

const Decimal hundred = Decimal::from_integer(100);

// Decimal arithmetic fails only by leaving its range: `error` then.
Amount in_range(const Arithmetic& value, InvoiceError error) {
    if (!value) return std::unexpected(error);
    return *value;
}

// The amounts of one computation. A value read and every amount a line or the
// document shows fail with their key when they leave the computation's bound;
// the values in between are bound by the decimal range alone.
class Amounts {
public:
    explicit Amounts(AmountBound bound) : bound_(bound) {}

    Amount bounded(const Arithmetic& value, InvoiceError error) const {
        QV_TRY(const Decimal amount, in_range(value, error));
        if (bound_ == AmountBound::amount_limit && !below_amount_limit(amount)) return std::unexpected(error);
        return amount;
    }

    Amount read(std::string_view text, InvoiceError error) const {
        QV_TRY(const Decimal value, parse_decimal_text(text, error));
        return bounded(value, error);
    }

    // quantity x unit price, less the discount: the line's amount before rounding.
    Amount line_amount(const InvoiceLine& line) const {
        QV_TRY(const Decimal quantity, read(line.quantity, InvoiceError::invalid_quantity));
        QV_TRY(const Decimal price, read(line.unit_price, InvoiceError::invalid_price));
        QV_TRY(const Decimal amount, bounded(quantity.mul(price), InvoiceError::invalid_price));
        if (!line.discount_pct) return amount;
        QV_TRY(const Decimal discount, read(*line.discount_pct, InvoiceError::invalid_discount));
        return discounted(amount, discount);
    }

    // Net and VAT of the rounded line, each bounded; under the amount limit their
    // sum, the line's gross, too.
    std::expected<LineAmounts, InvoiceError> shown(const LineAmounts& line) const {
        QV_CHECK(bounded(line.net, InvoiceError::out_of_range));
        QV_CHECK(bounded(line.vat, InvoiceError::out_of_range));
        if (bound_ == AmountBound::amount_limit) QV_CHECK(bounded(line.net.add(line.vat), InvoiceError::out_of_range));
        return line;
    }

    // Every amount of the totals, the rows' included.
    std::expected<Totals, InvoiceError> shown(Totals totals) const {
        QV_TRY(totals.gross, bounded(totals.net.add(totals.vat), InvoiceError::out_of_range));
        QV_CHECK(bounded(totals.net, InvoiceError::out_of_range));
        QV_CHECK(bounded(totals.vat, InvoiceError::out_of_range));
        for (const auto& row : totals.by_treatment) {
            QV_CHECK(bounded(row.net, InvoiceError::out_of_range));
            QV_CHECK(bounded(row.vat, InvoiceError::out_of_range));
        }
        return totals;
    }

private:
    // amount x ((100 - discount) / 100), the factor computed first.
    Amount discounted(const Decimal& amount, const Decimal& discount) const {
        QV_TRY(const Decimal rest, in_range(hundred.sub(discount), InvoiceError::invalid_discount));
        QV_TRY(const Decimal factor, in_range(rest.div(hundred), InvoiceError::invalid_discount));
        return bounded(amount.mul(factor), InvoiceError::invalid_discount);
    }

    AmountBound bound_;
};

// (a x b) / c, the product taken first.
Amount product_over(const Decimal& a, const Decimal& b, const Decimal& c) {
    QV_TRY(const Decimal product, in_range(a.mul(b), InvoiceError::out_of_range));
    return in_range(product.div(c), InvoiceError::out_of_range);
}

// Prices include VAT: the net is the rounded amount x 100 / divisor, the VAT what
// remains of the rounded gross.
std::expected<LineAmounts, InvoiceError> split_gross(const Decimal& amount, const Decimal& divisor) {
    QV_TRY(const Decimal net, product_over(amount, hundred, divisor));
    const Decimal rounded_net = net.round_dp(2);
    QV_TRY(const Decimal vat, in_range(amount.round_dp(2).sub(rounded_net), InvoiceError::out_of_range));
    return LineAmounts{rounded_net, vat};
}

// Prices exclude VAT: the net is the rounded amount, the VAT the rounded rate of it.
std::expected<LineAmounts, InvoiceError> add_vat(const Decimal& amount, const Decimal& rate) {
    const Decimal net = amount.round_dp(2);
    QV_TRY(const Decimal vat, product_over(net, rate, hundred));
    return LineAmounts{net, vat.round_dp(2)};
}

// The rounded net and VAT of a line's amount by its treatment; only the decimal
// range bounds the steps (the caller bounds what they give).
std::expected<LineAmounts, InvoiceError> unbounded_line(const Decimal& amount, const InvoiceLine& line,
                                                        bool prices_include_vat) {
    auto rate = vat_rate(line.vat);
    if (!rate) return LineAmounts{amount.round_dp(2), Decimal::zero()};
    auto divisor = vat_divisor(line.vat);
    if (prices_include_vat && divisor) return split_gross(amount, *divisor);
    return add_vat(amount, *rate);
}

// Adds the line to its treatment's row, opening the row on first sight.
std::expected<void, InvoiceError> add_to_row(std::vector<TreatmentTotal>& rows, VatTreatment treatment,
                                             const LineAmounts& line) {
    auto row = std::ranges::find(rows, treatment, &TreatmentTotal::treatment);
    if (row == rows.end()) {
        rows.push_back(TreatmentTotal{treatment, line.net, line.vat});
        return {};
    }
    QV_TRY(row->net, in_range(row->net.add(line.net), InvoiceError::out_of_range));
    QV_TRY(row->vat, in_range(row->vat.add(line.vat), InvoiceError::out_of_range));
    return {};
}

// The amount fields of an item line with the key each is refused with.
struct LineField {
    const std::string* text;
    InvoiceError error;
};

std::array<LineField, 3> line_fields(const InvoiceLine& line) {
    return {LineField{&line.quantity, InvoiceError::invalid_quantity},
            LineField{&line.unit_price, InvoiceError::invalid_price},
            LineField{line.discount_pct ? &*line.discount_pct : nullptr, InvoiceError::invalid_discount}};
}

bool reads(const InvoiceLine& line) {
    if (line.line_type == LineType::text) return true;
    return std::ranges::all_of(line_fields(line), [](const LineField& field) {
        return !field.text || parse_decimal_text(*field.text, field.error).has_value();
    });
}

// Each field of the lines that reads lies below the amount limit.
std::expected<void, InvoiceError> read_fields_below_limit(const std::vector<InvoiceLine>& lines) {
    for (const auto& line : lines) {
        if (line.line_type == LineType::text) continue;
        for (const auto& field : line_fields(line)) {
            const auto value = field.text ? parse_decimal_text(*field.text, field.error) : Amount();
            if (value && !below_amount_limit(*value)) return std::unexpected(field.error);
        }
    }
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

std::expected<LineAmounts, InvoiceError> line_net_amount(const InvoiceLine& line, bool prices_include_vat,
                                                         AmountBound bound) {
    if (line.line_type == LineType::text) return LineAmounts{};
    const Amounts amounts(bound);
    QV_TRY(const Decimal amount, amounts.line_amount(line));
    QV_TRY(const auto line_amounts, unbounded_line(amount, line, prices_include_vat));
    return amounts.shown(line_amounts);
}

std::expected<Totals, InvoiceError> compute_totals(const std::vector<InvoiceLine>& lines, bool prices_include_vat,
                                                   AmountBound bound) {
    Totals totals;
    for (const auto& line : lines) {
        QV_TRY(const auto amounts, line_net_amount(line, prices_include_vat, bound));
        QV_TRY(totals.net, in_range(totals.net.add(amounts.net), InvoiceError::out_of_range));
        QV_TRY(totals.vat, in_range(totals.vat.add(amounts.vat), InvoiceError::out_of_range));
        QV_CHECK(add_to_row(totals.by_treatment, line.vat, amounts));
    }
    return Amounts(bound).shown(std::move(totals));
}

std::expected<Totals, InvoiceError> checked_totals(const records::Invoice& invoice) {
    if (is_blank(invoice.relation_id)) return std::unexpected(InvoiceError::no_relation);
    if (invoice.lines.empty()) return std::unexpected(InvoiceError::no_lines);
    return compute_totals(invoice.lines, invoice.prices_include_vat, AmountBound::amount_limit);
}

std::expected<void, InvoiceError> validate_invoice(const records::Invoice& invoice) {
    QV_CHECK(checked_totals(invoice));
    return {};
}

std::expected<void, InvoiceError> check_kept_lines(const std::vector<InvoiceLine>& lines, bool prices_include_vat) {
    if (!std::ranges::all_of(lines, reads)) return read_fields_below_limit(lines);
    QV_CHECK(compute_totals(lines, prices_include_vat, AmountBound::amount_limit));
    return {};
}

}  // namespace quorvane::invoicing
