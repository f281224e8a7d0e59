/*
 * Adds decimal amounts into net, VAT and gross sums and turns finished sums into reply rows. An
 * adder stops at the first addition that fails, which can leave a group half updated, so the
 * caller must drop the sums on an error.
 */
#include "reports/row_rules.hpp"

#include "common/try.hpp"

namespace quorvane::reports {

using invoicing::InvoiceError;

// The total is stored only after the addition succeeded, so a failure leaves sum as it was.
AmountResult add_to(Decimal& sum, const Decimal& amount) {
    auto total = sum.add(amount);
    if (!total) return std::unexpected(InvoiceError::out_of_range);
    sum = *total;
    return {};
}

std::expected<Decimal, InvoiceError> signed_amount(const Decimal& amount, int sign) {
    auto product = amount.mul(Decimal::from_integer(sign));
    if (!product) return std::unexpected(InvoiceError::out_of_range);
    return *product;
}

AmountResult add_vat(VatSum& sum, const Decimal& net, const Decimal& vat) {
    QV_CHECK(add_to(sum.net, net));
    return add_to(sum.vat, vat);
}

AmountResult add_revenue(RevenueSum& sum, const RevenueSum& amounts) {
    QV_CHECK(add_to(sum.net, amounts.net));
    QV_CHECK(add_to(sum.vat, amounts.vat));
    return add_to(sum.gross, amounts.gross);
}

std::vector<VatRow> collect_vat_rows(VatSums sums) {
    std::vector<VatRow> rows;
    rows.reserve(sums.size());
    for (auto& [treatment, sum] : sums) rows.push_back({sum.net, treatment, sum.vat});
    return rows;
}

std::vector<RevenueRow> collect_revenue_rows(RevenueSums sums) {
    std::vector<RevenueRow> rows;
    rows.reserve(sums.size());
    // Filled by position: swapping two Decimal fields of RevenueRow would still compile and mix up
    // the amounts.
    for (auto& [key, sum] : sums) rows.push_back({sum.gross, key, sum.net, sum.vat});
    return rows;
}

// Pass an id that outlives the result, since a temporary one would leave the reference dangling.
const std::string& relation_text(const RelationNames& names, const std::string& relation_id) {
    const auto found = names.find(relation_id);
    return found != names.end() ? found->second : relation_id;
}

}  // namespace quorvane::reports
