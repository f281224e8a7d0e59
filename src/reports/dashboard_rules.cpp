#include "reports/dashboard_rules.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "common/try.hpp"
#include "invoicing/amount_rules.hpp"
#include "invoicing/payment_rules.hpp"
#include "records/enumeration.hpp"
#include "records/json_writer.hpp"

namespace quorvane::reports {
namespace {

using invoicing::InvoiceError;
using records::DocKind;
using records::Invoice;

constexpr std::size_t summary_list_length = 6;

// A list item with the key it is ranked by, largest first.
template <typename Key>
struct Candidate {
    Key key;
    nlohmann::json item;
};

template <typename Key>
nlohmann::json top_items(std::vector<Candidate<Key>> candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.key > b.key; });
    nlohmann::json items = nlohmann::json::array();
    for (std::size_t i = 0; i < candidates.size() && i < summary_list_length; ++i)
        items.push_back(std::move(candidates[i].item));
    return items;
}

// What the summary gathers while it walks the documents.
struct Summary {
    std::uint64_t drafts = 0;
    std::uint64_t open_count = 0;
    std::uint64_t overdue_count = 0;
    Decimal open_total;
    Decimal overdue_total;
    Decimal revenue_year;
    Decimal revenue_month;
    VatSums vat;
    std::vector<Candidate<std::int64_t>> top_open;
    std::vector<Candidate<std::string>> recent;
};

// Revenue and VAT of this year (and month) of a numbered invoice or credit note.
AmountResult add_revenue_of(Summary& summary, const Invoice& document, const records::Totals& totals, Date today) {
    if (document.issue_date.year != today.year) return {};
    const int sign = document_sign(document);
    QV_TRY(const auto gross, signed_amount(totals.gross, sign));
    QV_CHECK(add_to(summary.revenue_year, gross));
    if (document.issue_date.month == today.month) QV_CHECK(add_to(summary.revenue_month, gross));
    for (const auto& row : totals.by_treatment) {
        QV_TRY(const auto net, signed_amount(row.net, sign));
        QV_TRY(const auto vat, signed_amount(row.vat, sign));
        QV_CHECK(add_vat(summary.vat[std::string(records::enum_text(row.treatment))], net, vat));
    }
    return {};
}

// The open, overdue and list figures of a numbered invoice.
AmountResult add_invoice_of(Summary& summary, const Invoice& document, const records::Totals& totals,
                            const Decimal& paid, const std::string& relation, Date today) {
    QV_TRY(const auto open, invoicing::open_amount(totals.gross, paid));
    if (open > Decimal::zero()) {
        QV_CHECK(add_to(summary.open_total, open));
        ++summary.open_count;
        const std::int64_t days = document.due_date ? days_between(*document.due_date, today) : 0;
        const bool overdue = days >= 1;
        if (overdue) {
            QV_CHECK(add_to(summary.overdue_total, open));
            ++summary.overdue_count;
        }
        summary.top_open.push_back({overdue ? days : 0,
                                    {{"days_overdue", overdue ? nlohmann::json(days) : nlohmann::json(nullptr)},
                                     {"number", *document.number},
                                     {"open", open.to_string()},
                                     {"relation", relation}}});
    }
    const std::string issued = format_date(document.issue_date);
    summary.recent.push_back({issued,
                              {{"gross", totals.gross.to_string()},
                               {"id", document.id},
                               {"issue_date", issued},
                               {"number", *document.number},
                               {"relation", relation},
                               {"status", records::enum_text(document.status)}}});
    return {};
}

nlohmann::json count_and_total(std::uint64_t count, const Decimal& total) {
    return {{"count", count}, {"total", total.to_string()}};
}

}  // namespace

ReportResult summary_reply(const std::vector<Invoice>& documents, const PaidAmounts& paid, const RelationNames& names,
                           std::vector<IntegrationItem> integrations, Date today) {
    Summary summary;
    for (const auto& document : documents) {
        if (!document.number) {
            if (document.kind == DocKind::invoice) ++summary.drafts;
            continue;
        }
        QV_TRY(const auto totals, invoicing::compute_totals(document.lines, document.prices_include_vat));
        const std::string relation = relation_text(names, document.relation_id);
        if (document.kind == DocKind::quote || document.kind == DocKind::order) continue;
        QV_CHECK(add_revenue_of(summary, document, totals, today));
        if (document.kind == DocKind::credit_note) continue;
        QV_CHECK(add_invoice_of(summary, document, totals, paid_of(paid, document.id), relation, today));
    }
    return nlohmann::json{{"drafts", summary.drafts},
                          {"integrations", records::to_json(integrations)},
                          {"open", count_and_total(summary.open_count, summary.open_total)},
                          {"overdue", count_and_total(summary.overdue_count, summary.overdue_total)},
                          {"recent", top_items(std::move(summary.recent))},
                          {"revenue_month", summary.revenue_month.to_string()},
                          {"revenue_year", summary.revenue_year.to_string()},
                          {"top_open", top_items(std::move(summary.top_open))},
                          {"vat", collect_vat_rows(std::move(summary.vat))}};
}

ReportResult revenue_series_reply(const std::vector<Invoice>& documents, Period period, Date today) {
    std::map<std::string, Decimal> buckets;
    for (auto& label : period_bucket_labels(today, period)) buckets.emplace(std::move(label), Decimal::zero());
    for (const auto& document : documents) {
        if (!document.number || document.kind == DocKind::quote || document.kind == DocKind::order) continue;
        const auto bucket = buckets.find(period_label(document.issue_date, period));
        if (bucket == buckets.end()) continue;
        QV_TRY(const auto totals, invoicing::compute_totals(document.lines, document.prices_include_vat));
        QV_TRY(const auto gross, signed_amount(totals.gross, document_sign(document)));
        QV_CHECK(add_to(bucket->second, gross));
    }
    nlohmann::json points = nlohmann::json::array();
    for (const auto& [key, gross] : buckets) points.push_back({{"gross", gross.to_string()}, {"key", key}});
    return nlohmann::json{{"period", period_name(period)}, {"points", std::move(points)}};
}

std::size_t top_customers_limit(std::optional<std::uint64_t> limit) {
    if (!limit) return 8;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(*limit, 1, 50));
}

ReportResult top_customers_reply(const std::vector<Invoice>& documents, const RelationNames& names, Period period,
                                 std::size_t limit, Date today) {
    // Totals in order of first appearance, found by relation id.
    std::vector<std::pair<std::string, Decimal>> totals;
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& document : documents) {
        if (!is_counted_document(document) || !in_current_period(document.issue_date, today, period)) continue;
        QV_TRY(const auto computed, invoicing::compute_totals(document.lines, document.prices_include_vat));
        QV_TRY(const auto gross, signed_amount(computed.gross, document_sign(document)));
        const auto [slot, added] = index.try_emplace(document.relation_id, totals.size());
        if (added) totals.emplace_back(document.relation_id, Decimal::zero());
        QV_CHECK(add_to(totals[slot->second].second, gross));
    }
    std::erase_if(totals, [](const auto& entry) { return entry.second <= Decimal::zero(); });
    std::stable_sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    nlohmann::json items = nlohmann::json::array();
    for (std::size_t i = 0; i < totals.size() && i < limit; ++i)
        items.push_back({{"name", relation_text(names, totals[i].first)}, {"total", totals[i].second.to_string()}});
    return nlohmann::json{{"items", std::move(items)}, {"period", period_name(period)}};
}

ReportResult liquidity_reply(const std::vector<Invoice>& documents, const PaidAmounts& paid, Date today) {
    Decimal overdue;
    Decimal later;
    std::array<Decimal, 6> weeks{};
    for (const auto& document : documents) {
        if (!document.number || document.kind != DocKind::invoice) continue;
        QV_TRY(const auto totals, invoicing::compute_totals(document.lines, document.prices_include_vat));
        QV_TRY(const auto open, invoicing::open_amount(totals.gross, paid_of(paid, document.id)));
        if (open <= Decimal::zero()) continue;
        const std::int64_t days = days_between(today, document.due_date.value_or(document.issue_date));
        Decimal& bucket = days < 0 ? overdue : days >= 42 ? later : weeks[static_cast<std::size_t>(days / 7)];
        QV_CHECK(add_to(bucket, open));
    }
    nlohmann::json week_items = nlohmann::json::array();
    for (std::size_t i = 0; i < weeks.size(); ++i)
        week_items.push_back({{"amount", weeks[i].to_string()},
                              {"start", format_date(add_days(today, static_cast<std::int64_t>(7 * i)))}});
    return nlohmann::json{{"later", later.to_string()}, {"overdue", overdue.to_string()}, {"weeks", week_items}};
}

}  // namespace quorvane::reports
