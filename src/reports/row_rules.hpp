#pragma once
// The sums the reports and the dashboard collect, and the rows of their replies.
//
//   VatSums vat;
//   QV_CHECK(add_vat(vat["standard"], net, tax));
//   records::value_text(collect_vat_rows(std::move(vat)));   // [{"net":"100.00","treatment":"standard","vat":"21.00"}]
//
// Keys sort byte-wise ("Zeta" before "alpha"; exempt, reduced, reverse, standard,
// zero). Amounts are written as summed: no rounding, no zeros added, "0" for a
// sum of nothing. An addition that leaves the decimal range is out_of_range.
#include <expected>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/decimal.hpp"
#include "invoicing/error_rules.hpp"
#include "records/record_members.hpp"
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

// A VAT row of a reply: {"net","treatment","vat"}.
struct VatRow {
    Decimal net;
    std::string treatment;
    Decimal vat;
};

// A revenue row of a reply: {"gross","key","net","vat"}.
struct RevenueRow {
    Decimal gross;
    std::string key;
    Decimal net;
    Decimal vat;
};

// One row per key in key order.
std::vector<VatRow> collect_vat_rows(VatSums sums);
std::vector<RevenueRow> collect_revenue_rows(RevenueSums sums);

// Relation id -> name.
using RelationNames = std::unordered_map<std::string, std::string>;
// The name under `relation_id`, else the id itself (a reference into either).
const std::string& relation_text(const RelationNames& names, const std::string& relation_id);

}  // namespace quorvane::reports

// A sum is written {"gross","net","vat"}.
template <>
struct quorvane::records::Record<quorvane::reports::RevenueSum> {
    using T = quorvane::reports::RevenueSum;
    static constexpr std::string_view name = "RevenueSum";
    static constexpr auto members = std::tuple{
        required("gross", &T::gross),
        required("net", &T::net),
        required("vat", &T::vat),
    };
};

template <>
struct quorvane::records::Record<quorvane::reports::VatRow> {
    using T = quorvane::reports::VatRow;
    static constexpr std::string_view name = "VatRow";
    static constexpr auto members = std::tuple{
        required("net", &T::net),
        required("treatment", &T::treatment),
        required("vat", &T::vat),
    };
};

template <>
struct quorvane::records::Record<quorvane::reports::RevenueRow> {
    using T = quorvane::reports::RevenueRow;
    static constexpr std::string_view name = "RevenueRow";
    static constexpr auto members = std::tuple{
        required("gross", &T::gross),
        required("key", &T::key),
        required("net", &T::net),
        required("vat", &T::vat),
    };
};
