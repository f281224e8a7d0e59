#include "reports/row_rules.hpp"

#include "common/try.hpp"

namespace quorvane::reports {

using invoicing::InvoiceError;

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

nlohmann::json revenue_sum_json(const RevenueSum& sum) {
    return {{"gross", sum.gross.to_string()}, {"net", sum.net.to_string()}, {"vat", sum.vat.to_string()}};
}

nlohmann::json collect_vat_rows(VatSums sums) {
    nlohmann::json rows = nlohmann::json::array();
    for (auto& [treatment, sum] : sums)
        rows.push_back({{"net", sum.net.to_string()}, {"treatment", treatment}, {"vat", sum.vat.to_string()}});
    return rows;
}

nlohmann::json collect_revenue_rows(RevenueSums sums) {
    nlohmann::json rows = nlohmann::json::array();
    for (auto& [key, sum] : sums) {
        nlohmann::json row = revenue_sum_json(sum);
        row["key"] = key;
        rows.push_back(std::move(row));
    }
    return rows;
}

const std::string& relation_text(const RelationNames& names, const std::string& relation_id) {
    const auto found = names.find(relation_id);
    return found != names.end() ? found->second : relation_id;
}

}  // namespace quorvane::reports
