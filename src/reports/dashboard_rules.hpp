#pragma once
// The dashboard's figures over a company's documents as
// invoicing::list_invoices gives them (newest created first), computed
// for one `today`.
//
//   auto reply = liquidity_reply(documents, paid, today_local());
//
// Only numbered documents count; quotes and orders never add to an amount. As in
// the reports, every amount comes from invoicing::compute_totals.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/dates.hpp"
#include "common/decimal.hpp"
#include "records/document_records.hpp"
#include "records/record_members.hpp"
#include "reports/period_rules.hpp"
#include "reports/report_rules.hpp"
#include "reports/row_rules.hpp"

namespace quorvane::reports {

// A connector integration as the summary shows it.
struct IntegrationItem {
    std::optional<std::string> last_status;
    std::optional<std::string> last_sync_at;
    std::string name;
    std::string provider;
};

// {"drafts", "integrations", "open", "overdue", "recent", "revenue_month",
// "revenue_year", "top_open", "vat"}.
ReportResult summary_reply(const std::vector<records::Invoice>& documents, const PaidAmounts& paid,
                           const RelationNames& names, std::vector<IntegrationItem> integrations, Date today);

// {"period", "points"}: gross revenue (credit notes subtracted) per bucket of
// period_bucket_labels.
ReportResult revenue_series_reply(const std::vector<records::Invoice>& documents, Period period, Date today);

// The limit of the top customers: 8 when absent, else clamped to 1..50.
std::size_t top_customers_limit(std::optional<std::uint64_t> limit);

// {"items", "period"}: the customers with the highest gross total above 0 of
// invoices less credit notes issued in today's period.
ReportResult top_customers_reply(const std::vector<records::Invoice>& documents, const RelationNames& names,
                                 Period period, std::size_t limit, Date today);

// {"later", "overdue", "weeks"}: what is open on finalized invoices by due date
// (the issue date without one): before today, six weeks from today, and later.
ReportResult liquidity_reply(const std::vector<records::Invoice>& documents, const PaidAmounts& paid, Date today);

}  // namespace quorvane::reports

template <>
struct quorvane::records::Record<quorvane::reports::IntegrationItem> {
    using T = quorvane::reports::IntegrationItem;
    static constexpr std::string_view name = "IntegrationItem";
    static constexpr auto members = std::tuple{
        optional("last_status", &T::last_status),
        optional("last_sync_at", &T::last_sync_at),
        required("name", &T::name),
        required("provider", &T::provider),
    };
};
