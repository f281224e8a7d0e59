#pragma once
// The sums the reports and the dashboard collect, and the JSON rows they become.
//
//   VatSums vat;
//   QV_CHECK(add_vat(vat, "standard", net, tax));
//   collect_vat_rows(std::move(vat));   // [{"net":"100.00","treatment":"standard","vat":"21.00"}]
//
// Keys sort byte-wise ("Zeta" before "alpha"; exempt, reduced, reverse, standard,
// zero). Amounts are written as summed: no rounding, no zeros added, "0" for a
// sum of nothing. An addition that leaves the decimal range is out_of_range.
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/decimal.hpp"
#include "invoicing/error_rules.hpp"
#include "records/relation_records.hpp"

namespace quorvane::reports {

using AmountResult = std::expected<void, invoicing::InvoiceError>;

// sum += amount.
AmountResult add_to(Decimal& sum, const Decimal& amount);
// amount × sign (+1 or -1): the amount's scale, or plain 0 for a zero amount.
std::expected<Decimal, invoicing::InvoiceError> signed_amount(const Decimal& amount, int sign);

struct VatSum {
    Decimal net;
    Decimal vat;
};
using VatSums = std::map<std::string, VatSum>;

struct RevenueSum {
    Decimal net;
    Decimal vat;
    Decimal gross;
};
using RevenueSums = std::map<std::string, RevenueSum>;

AmountResult add_vat(VatSum& sum, const Decimal& net, const Decimal& vat);
AmountResult add_revenue(RevenueSum& sum, const RevenueSum& amounts);

// {"gross","net","vat"} of one sum.
nlohmann::json revenue_sum_json(const RevenueSum& sum);
// One row per key in key order: {"net","treatment","vat"}.
nlohmann::json collect_vat_rows(VatSums sums);
// One row per key in key order: {"gross","key","net","vat"}.
nlohmann::json collect_revenue_rows(RevenueSums sums);

// Relation id -> name.
using RelationNames = std::unordered_map<std::string, std::string>;
// The name under `relation_id`, else the id itself (a reference into either).
const std::string& relation_text(const RelationNames& names, const std::string& relation_id);

}  // namespace quorvane::reports
