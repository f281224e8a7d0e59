/*
 * Turns invoices, quotes, orders and credit notes into dashboard figures: a summary, a revenue
 * series, top customers and liquidity. Each figure is an accumulator: documents go in through
 * `add`, which filters them, computes their totals and updates running sums, and `reply` then
 * builds the answer. Relation names come last: shown_relations tells which ones are needed once
 * the documents are in. The free *_reply functions run this sequence over a complete list and stop
 * at the first error. Where keys tie, the order in which documents are added decides the ranking.
 */
#include "reports/dashboard_rules.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "common/try.hpp"
#include "invoicing/amount_rules.hpp"
#include "invoicing/payment_rules.hpp"
#include "records/enumeration.hpp"

namespace quorvane::reports {
namespace {

using invoicing::InvoiceError;
using records::DocKind;
using records::Invoice;

// One more invoice with `amount` open.
AmountResult count_in(CountAndTotal& figure, const Decimal& amount) {
    // The sum comes first, so a failed addition leaves count and total in step.
    QV_CHECK(add_to(figure.total, amount));
    ++figure.count;
    return {};
}

}  // namespace

// Revenue and VAT of this year (and month) of a numbered invoice or credit note.
AmountResult DashboardSummary::add_revenue_of(const Invoice& document, const records::Totals& totals) {
    // The month is tested inside the year: a document from the same month of last year stops here,
    // and one from another month of this year reaches revenue_year_ alone.
    if (document.issue_date.year != today_.year) return {};
    const int sign = document_sign(document);
    QV_TRY(const auto gross, signed_amount(totals.gross, sign));
    QV_CHECK(add_to(revenue_year_, gross));
    if (document.issue_date.month == today_.month) QV_CHECK(add_to(revenue_month_, gross));
    // VAT is gathered per treatment over the whole year, so a document with lines under two
    // treatments adds to two rows.
    for (const auto& row : totals.by_treatment) {
        QV_TRY(const auto net, signed_amount(row.net, sign));
        QV_TRY(const auto vat, signed_amount(row.vat, sign));
        QV_CHECK(add_vat(vat_[std::string(records::enum_text(row.treatment))], net, vat));
    }
    return {};
}

// The open and overdue figures of a numbered invoice, by what its payments leave open.
AmountResult DashboardSummary::add_open_of(const Invoice& document, const records::Totals& totals,
                                           const Decimal& paid) {
    QV_TRY(const auto open, invoicing::open_amount(totals.gross, paid));
    // An invoice paid in full or overpaid is left out of the count as well as the total.
    if (open <= Decimal::zero()) return {};
    QV_CHECK(count_in(open_, open));
    // Positive once the due date has passed: due yesterday gives 1 and is overdue, due today gives
    // 0 and is not. Without a due date an invoice stays at 0.
    const std::int64_t days = document.due_date ? days_between(*document.due_date, today_) : 0;
    const bool overdue = days >= 1;
    // An overdue invoice counts in both figures, since open_ already includes it.
    if (overdue) QV_CHECK(count_in(overdue_, open));
    // Invoices that are not overdue all rank with 0, whatever their due date, so they follow the
    // overdue ones in the order added. Days of 0, 12 and 3 are listed as 12, 3, 0. The relation's
    // name stays empty until `reply`.
    top_open_.offer(overdue ? days : 0, document.relation_id, [&] {
        return TopOpenItem{overdue ? std::optional(days) : std::nullopt, *document.number, open, {}};
    });
    return {};
}

// The open, overdue and list figures of a numbered invoice.
AmountResult DashboardSummary::add_invoice_of(const Invoice& document, const records::Totals& totals,
                                              const std::optional<Decimal>& paid) {
    // Without `paid` the open figures are skipped, but the invoice is still offered to the recent
    // list.
    if (paid) QV_CHECK(add_open_of(document, totals, *paid));
    const std::string issued = format_date(document.issue_date);
    // The key is the date as text, so the format must sort as the dates do; invoices of one date
    // keep the order in which they were added.
    recent_.offer(issued, document.relation_id, [&] {
        return RecentItem{totals.gross, document.id, document.issue_date, *document.number, {}, document.status};
    });
    return {};
}

// Narrows step by step: documents without a number can only count as drafts, quotes and orders
// stop after their totals, credit notes stop after revenue and VAT, and invoices go through to the
// end. The helpers rely on this when they read document.number unchecked.
AmountResult DashboardSummary::add(const Invoice& document, const std::optional<Decimal>& paid) {
    if (!document.number) {
        if (document.kind == DocKind::invoice) ++drafts_;
        return {};
    }
    // Computed before the kind is looked at, so a quote or order with a bad line also fails.
    QV_TRY(const auto totals, invoicing::compute_totals(document.lines, document.prices_include_vat));
    if (document.kind == DocKind::quote || document.kind == DocKind::order) return {};
    QV_CHECK(add_revenue_of(document, totals));
    if (document.kind == DocKind::credit_note) return {};
    return add_invoice_of(document, totals, paid);
}

// Call it after the last `add` and before `reply`, which moves the lists out.
std::vector<std::string> DashboardSummary::shown_relations() const {
    std::vector<std::string> relation_ids;
    top_open_.add_relations_to(relation_ids);
    recent_.add_relations_to(relation_ids);
    return relation_ids;
}

SummaryReply DashboardSummary::reply(std::vector<IntegrationItem> integrations, const RelationNames& names) && {
    // Values are matched to the fields of SummaryReply by position. The month comes before the
    // year here, and swapping these two Decimals would still compile.
    return {drafts_,
            std::move(integrations),
            open_,
            overdue_,
            std::move(recent_).list(names, &RecentItem::relation),
            revenue_month_,
            revenue_year_,
            std::move(top_open_).list(names, &TopOpenItem::relation),
            collect_vat_rows(std::move(vat_))};
}

ReportResult<SummaryReply> summary_reply(const std::vector<Invoice>& documents, const PaidAmounts& paid,
                                         const RelationNames& names, std::vector<IntegrationItem> integrations,
                                         Date today) {
    DashboardSummary summary(today);
    for (const auto& document : documents) QV_CHECK(summary.add(document, paid_of(paid, document.id)));
    return std::move(summary).reply(std::move(integrations), names);
}

RevenueSeries::RevenueSeries(Period period, Date today) : period_(period) {
    // Buckets exist from the start, so a period without revenue still shows as a zero point, and
    // `add` can treat a label it does not find as out of range.
    for (auto& label : period_bucket_labels(today, period)) buckets_.emplace(std::move(label), Decimal::zero());
}

AmountResult RevenueSeries::add(const Invoice& document) {
    if (!document.number || document.kind == DocKind::quote || document.kind == DocKind::order) return {};
    // Looked up before the totals are computed, so a document outside the buckets costs no
    // computation and cannot fail the series.
    const auto bucket = buckets_.find(period_label(document.issue_date, period_));
    if (bucket == buckets_.end()) return {};
    QV_TRY(const auto totals, invoicing::compute_totals(document.lines, document.prices_include_vat));
    QV_TRY(const auto gross, signed_amount(totals.gross, document_sign(document)));
    return add_to(bucket->second, gross);
}

SeriesReply RevenueSeries::reply() && {
    SeriesReply reply{std::string(period_name(period_)), {}};
    reply.points.reserve(buckets_.size());
    // The map yields its keys in text order, which is therefore the order of the points.
    for (const auto& [key, gross] : buckets_) reply.points.push_back({gross, key});
    return reply;
}

ReportResult<SeriesReply> revenue_series_reply(const std::vector<Invoice>& documents, Period period, Date today) {
    RevenueSeries series(period, today);
    for (const auto& document : documents) QV_CHECK(series.add(document));
    return std::move(series).reply();
}

std::size_t top_customers_limit(std::optional<std::uint64_t> limit) {
    if (!limit) return 8;
    // Clamped while still 64 bits wide, so a huge value becomes 50 before it is narrowed; 0
    // becomes 1.
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(*limit, 1, 50));
}

AmountResult TopCustomers::add(const Invoice& document) {
    if (!is_counted_document(document) || !in_current_period(document.issue_date, today_, period_)) return {};
    QV_TRY(const auto computed, invoicing::compute_totals(document.lines, document.prices_include_vat));
    QV_TRY(const auto gross, signed_amount(computed.gross, document_sign(document)));
    // A sum may be negative for a while: a credit note of 50 added before an invoice of 200 leaves
    // -50, then 150. That is why the test for totals above 0 waits until ranking.
    return add_to(totals_[document.relation_id], gross);
}

// Built anew from totals_ on each call, so shown_relations and `reply` agree as long as no
// document is added in between.
TopItems<Decimal, TopCustomer> TopCustomers::ranked() const {
    TopItems<Decimal, TopCustomer> top(limit_);
    totals_.for_each([&](std::string_view relation_id, const Decimal& total) {
        if (total <= Decimal::zero()) return;
        top.offer(total, relation_id, [&] { return TopCustomer{{}, total}; });
    });
    return top;
}

std::vector<std::string> TopCustomers::shown_relations() const {
    std::vector<std::string> relation_ids;
    ranked().add_relations_to(relation_ids);
    return relation_ids;
}

TopCustomersReply TopCustomers::reply(const RelationNames& names) const {
    return {ranked().list(names, &TopCustomer::name), std::string(period_name(period_))};
}

ReportResult<TopCustomersReply> top_customers_reply(const std::vector<Invoice>& documents, const RelationNames& names,
                                                    Period period, std::size_t limit, Date today) {
    TopCustomers top(period, limit, today);
    for (const auto& document : documents) QV_CHECK(top.add(document));
    return top.reply(names);
}

AmountResult Liquidity::add(const Invoice& document, const Decimal& paid) {
    if (!document.number || document.kind != DocKind::invoice) return {};
    QV_TRY(const auto totals, invoicing::compute_totals(document.lines, document.prices_include_vat));
    QV_TRY(const auto open, invoicing::open_amount(totals.gross, paid));
    if (open <= Decimal::zero()) return {};
    // Counted from today to the due date, the reverse of add_open_of, so a negative number means
    // overdue. Without a due date the issue date stands in, so such an invoice can be overdue
    // here.
    const std::int64_t days = days_between(today_, document.due_date.value_or(document.issue_date));
    // Negative days must be caught first, because -3 / 7 is 0 and would land in the first week.
    // Days 0 to 6 go to week 0, day 41 to week 5, and 42, six full weeks, to later_, which keeps
    // the index within the array.
    Decimal& bucket = days < 0 ? overdue_ : days >= 42 ? later_ : weeks_[static_cast<std::size_t>(days / 7)];
    return add_to(bucket, open);
}

LiquidityReply Liquidity::reply() && {
    LiquidityReply reply{later_, overdue_, {}};
    reply.weeks.reserve(weeks_.size());
    // Weeks run from today, not from a fixed weekday: the third starts at today plus 14 days.
    // Weeks with nothing open are listed too.
    for (std::size_t i = 0; i < weeks_.size(); ++i)
        reply.weeks.push_back({weeks_[i], add_days(today_, static_cast<std::int64_t>(7 * i))});
    return reply;
}

}  // namespace quorvane::reports
