#pragma once
// The dashboard's figures over a company's documents in the list order (newest
// created first), computed for one `today`, one document at a time:
//
//   Liquidity figure(today_local());
//   QV_CHECK(figure.add(document, paid));       // for each document, as it is read
//   auto reply = std::move(figure).reply();
//
// A document that cannot change a figure may be left out; the *_reply forms
// take a whole list.
//
// Only numbered documents count; quotes and orders never add to an amount. As in
// the reports, every amount comes from invoicing::compute_totals.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/dates.hpp"
#include "common/decimal.hpp"
#include "common/text_map.hpp"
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

// How many entries the summary's lists hold.
inline constexpr std::size_t summary_list_length = 6;

// A list item with the key it is ranked by, largest first, and the relation
// whose name it shows.
template <typename Key, typename Item>
struct RankedItem {
    Key key;
    std::string relation_id;
    Item item;
};

// The first `length` items of those offered, stably sorted by key, largest first:
// of items with one key, the one offered first comes first. An item is made only
// when it is kept, and never more than `length` are held. Each names a relation,
// whose name is set in it only when the list is made, so that only the names of
// the items kept need to be read.
template <typename Key, typename Item>
class TopItems {
public:
    explicit TopItems(std::size_t length) : length_(length) {}

    template <typename Make>
    void offer(Key key, std::string_view relation_id, Make make) {
        const auto at = std::ranges::find_if(items_, [&](const auto& kept) { return kept.key < key; });
        if (at == items_.end() && items_.size() >= length_) return;
        items_.insert(at, RankedItem<Key, Item>{std::move(key), std::string(relation_id), make()});
        if (items_.size() > length_) items_.pop_back();
    }

    // The relations of the items kept, in their order (one may come twice).
    void add_relations_to(std::vector<std::string>& relation_ids) const {
        for (const auto& kept : items_) relation_ids.push_back(kept.relation_id);
    }

    // The items kept, each with the text of its relation (relation_text) in `member`.
    std::vector<Item> list(const RelationNames& names, std::string Item::*member) && {
        std::vector<Item> items;
        items.reserve(items_.size());
        for (auto& kept : items_) {
            kept.item.*member = relation_text(names, kept.relation_id);
            items.push_back(std::move(kept.item));
        }
        return items;
    }

private:
    std::size_t length_;
    std::vector<RankedItem<Key, Item>> items_;
};

// {"count", "total"} of the open or the overdue invoices.
struct CountAndTotal {
    std::uint64_t count = 0;
    Decimal total;
};

// An invoice of the summary's `top_open`; `days_overdue` is null when it is not overdue.
struct TopOpenItem {
    std::optional<std::int64_t> days_overdue;
    std::string number;
    Decimal open;
    std::string relation;
};

// An invoice of the summary's `recent`.
struct RecentItem {
    Decimal gross;
    std::string id;
    Date issue_date;
    std::string number;
    std::string relation;
    records::InvoiceStatus status = records::InvoiceStatus::draft;
};

// The dashboard's summary.
struct SummaryReply {
    std::uint64_t drafts = 0;
    std::vector<IntegrationItem> integrations;
    CountAndTotal open;
    CountAndTotal overdue;
    std::vector<RecentItem> recent;
    Decimal revenue_month;
    Decimal revenue_year;
    std::vector<TopOpenItem> top_open;
    std::vector<VatRow> vat;
};

// The summary, one document at a time in the list order (newest created first):
// a draft invoice counts in `drafts`; a numbered invoice or credit note of
// today's year in the revenues and the VAT rows; a numbered invoice in `open`,
// `overdue` and `top_open` by what its payments (`paid`) leave open, and in
// `recent`. Every numbered document is computed, so a bad line fails `add`.
class DashboardSummary {
public:
    explicit DashboardSummary(Date today) : today_(today) {}
    // `paid`: the sum of the document's payments; nothing for an invoice known to
    // be paid in full, which leaves nothing open.
    AmountResult add(const records::Invoice& document, const std::optional<Decimal>& paid);
    // Drafts counted without being read.
    void add_drafts(std::uint64_t drafts) { drafts_ += drafts; }
    // The relations whose names the reply shows (in `top_open` and `recent`).
    std::vector<std::string> shown_relations() const;
    // Each relation shown by its name in `names`.
    SummaryReply reply(std::vector<IntegrationItem> integrations, const RelationNames& names) &&;

private:
    AmountResult add_revenue_of(const records::Invoice& document, const records::Totals& totals);
    AmountResult add_open_of(const records::Invoice& document, const records::Totals& totals, const Decimal& paid);
    AmountResult add_invoice_of(const records::Invoice& document, const records::Totals& totals,
                                const std::optional<Decimal>& paid);

    Date today_;
    std::uint64_t drafts_ = 0;
    CountAndTotal open_;
    CountAndTotal overdue_;
    Decimal revenue_year_;
    Decimal revenue_month_;
    VatSums vat_;
    TopItems<std::int64_t, TopOpenItem> top_open_{summary_list_length};
    TopItems<std::string, RecentItem> recent_{summary_list_length};
};

// {"drafts", "integrations", "open", "overdue", "recent", "revenue_month",
// "revenue_year", "top_open", "vat"}.
ReportResult<SummaryReply> summary_reply(const std::vector<records::Invoice>& documents, const PaidAmounts& paid,
                                         const RelationNames& names, std::vector<IntegrationItem> integrations,
                                         Date today);

// A bucket of the revenue series: {"gross", "key"}.
struct SeriesPoint {
    Decimal gross;
    std::string key;
};

// {"period", "points"}: the revenue series.
struct SeriesReply {
    std::string period;
    std::vector<SeriesPoint> points;
};

// The revenue series, one document at a time: numbered invoices and credit notes
// (signed) issued in one of the buckets of period_bucket_labels.
class RevenueSeries {
public:
    RevenueSeries(Period period, Date today);
    AmountResult add(const records::Invoice& document);
    SeriesReply reply() &&;

private:
    Period period_;
    std::map<std::string, Decimal> buckets_;
};

// {"period", "points"}: gross revenue (credit notes subtracted) per bucket of
// period_bucket_labels.
ReportResult<SeriesReply> revenue_series_reply(const std::vector<records::Invoice>& documents, Period period,
                                               Date today);

// The limit of the top customers: 8 when absent, else clamped to 1..50.
std::size_t top_customers_limit(std::optional<std::uint64_t> limit);

// A customer of the top customers: {"name", "total"}.
struct TopCustomer {
    std::string name;
    Decimal total;
};

// {"items", "period"}: the top customers.
struct TopCustomersReply {
    std::vector<TopCustomer> items;
    std::string period;
};

// The top customers, one document at a time in the list order: the gross totals
// of numbered invoices less credit notes issued in today's period, by relation.
class TopCustomers {
public:
    TopCustomers(Period period, std::size_t limit, Date today) : period_(period), limit_(limit), today_(today) {}
    AmountResult add(const records::Invoice& document);
    // The relations the reply lists.
    std::vector<std::string> shown_relations() const;
    // The highest totals above 0, equal ones in the order their relations first
    // came, each relation by its name in `names`.
    TopCustomersReply reply(const RelationNames& names) const;

private:
    // The relations with the highest totals, their items without a name yet.
    TopItems<Decimal, TopCustomer> ranked() const;

    Period period_;
    std::size_t limit_;
    Date today_;
    // Totals by relation id, listed in the order their relations first came.
    TextMap<Decimal> totals_;
};

// {"items", "period"}: the customers with the highest gross total above 0 of
// invoices less credit notes issued in today's period.
ReportResult<TopCustomersReply> top_customers_reply(const std::vector<records::Invoice>& documents,
                                                    const RelationNames& names, Period period, std::size_t limit,
                                                    Date today);

// A week of the liquidity figure: {"amount", "start"}.
struct LiquidityWeek {
    Decimal amount;
    Date start;
};

// {"later", "overdue", "weeks"}: the liquidity figure.
struct LiquidityReply {
    Decimal later;
    Decimal overdue;
    std::vector<LiquidityWeek> weeks;
};

// Liquidity, one document at a time: what is open on a numbered invoice after
// its payments (`paid`), by due date (the issue date without one).
class Liquidity {
public:
    explicit Liquidity(Date today) : today_(today) {}
    AmountResult add(const records::Invoice& document, const Decimal& paid);
    // What is open before today, in each of the six weeks from today, and later.
    LiquidityReply reply() &&;

private:
    Date today_;
    Decimal overdue_;
    Decimal later_;
    std::array<Decimal, 6> weeks_{};
};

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

template <>
struct quorvane::records::Record<quorvane::reports::CountAndTotal> {
    using T = quorvane::reports::CountAndTotal;
    static constexpr std::string_view name = "CountAndTotal";
    static constexpr auto members = std::tuple{
        required("count", &T::count),
        required("total", &T::total),
    };
};

template <>
struct quorvane::records::Record<quorvane::reports::TopOpenItem> {
    using T = quorvane::reports::TopOpenItem;
    static constexpr std::string_view name = "TopOpenItem";
    static constexpr auto members = std::tuple{
        optional("days_overdue", &T::days_overdue),
        required("number", &T::number),
        required("open", &T::open),
        required("relation", &T::relation),
    };
};

template <>
struct quorvane::records::Record<quorvane::reports::RecentItem> {
    using T = quorvane::reports::RecentItem;
    static constexpr std::string_view name = "RecentItem";
    static constexpr auto members = std::tuple{
        required("gross", &T::gross),           required("id", &T::id),
        required("issue_date", &T::issue_date), required("number", &T::number),
        required("relation", &T::relation),     required("status", &T::status),
    };
};

template <>
struct quorvane::records::Record<quorvane::reports::SummaryReply> {
    using T = quorvane::reports::SummaryReply;
    static constexpr std::string_view name = "SummaryReply";
    static constexpr auto members = std::tuple{
        required("drafts", &T::drafts),
        required("integrations", &T::integrations),
        required("open", &T::open),
        required("overdue", &T::overdue),
        required("recent", &T::recent),
        required("revenue_month", &T::revenue_month),
        required("revenue_year", &T::revenue_year),
        required("top_open", &T::top_open),
        required("vat", &T::vat),
    };
};

template <>
struct quorvane::records::Record<quorvane::reports::SeriesPoint> {
    using T = quorvane::reports::SeriesPoint;
    static constexpr std::string_view name = "SeriesPoint";
    static constexpr auto members = std::tuple{
        required("gross", &T::gross),
        required("key", &T::key),
    };
};

template <>
struct quorvane::records::Record<quorvane::reports::SeriesReply> {
    using T = quorvane::reports::SeriesReply;
    static constexpr std::string_view name = "SeriesReply";
    static constexpr auto members = std::tuple{
        required("period", &T::period),
        required("points", &T::points),
    };
};

template <>
struct quorvane::records::Record<quorvane::reports::TopCustomer> {
    using T = quorvane::reports::TopCustomer;
    static constexpr std::string_view name = "TopCustomer";
    static constexpr auto members = std::tuple{
        required("name", &T::name),
        required("total", &T::total),
    };
};

template <>
struct quorvane::records::Record<quorvane::reports::TopCustomersReply> {
    using T = quorvane::reports::TopCustomersReply;
    static constexpr std::string_view name = "TopCustomersReply";
    static constexpr auto members = std::tuple{
        required("items", &T::items),
        required("period", &T::period),
    };
};

template <>
struct quorvane::records::Record<quorvane::reports::LiquidityWeek> {
    using T = quorvane::reports::LiquidityWeek;
    static constexpr std::string_view name = "LiquidityWeek";
    static constexpr auto members = std::tuple{
        required("amount", &T::amount),
        required("start", &T::start),
    };
};

template <>
struct quorvane::records::Record<quorvane::reports::LiquidityReply> {
    using T = quorvane::reports::LiquidityReply;
    static constexpr std::string_view name = "LiquidityReply";
    static constexpr auto members = std::tuple{
        required("later", &T::later),
        required("overdue", &T::overdue),
        required("weeks", &T::weeks),
    };
};
