/*
 * Adds up documents into the revenue, VAT and open-items reports. Each report object is fed one
 * document at a time through `add` and then emptied by `reply`, which needs an rvalue and so comes
 * last. The free reply functions run that whole sequence and stop at the first error. Revenue and
 * VAT share one filter and one sign rule, so they cover the same documents, while open items apply
 * their own test and ignore the query's period.
 */
#include "reports/report_rules.hpp"

#include <algorithm>

#include "common/try.hpp"
#include "invoicing/amount_rules.hpp"
#include "invoicing/payment_rules.hpp"
#include "records/enumeration.hpp"

namespace quorvane::reports {
namespace {

using invoicing::InvoiceError;
using records::DocKind;
using records::Invoice;

// The document's net, VAT and gross, each multiplied by its sign.
std::expected<RevenueSum, InvoiceError> signed_totals(const records::Totals& totals, int sign) {
    QV_TRY(auto net, signed_amount(totals.net, sign));
    QV_TRY(auto vat, signed_amount(totals.vat, sign));
    QV_TRY(auto gross, signed_amount(totals.gross, sign));
    return RevenueSum{net, vat, gross};
}

bool counted_in_period(const Invoice& document, const records::ReportQuery& query) {
    return is_counted_document(document) && in_report_period(document.issue_date, query);
}

// Empty without a due date and also on the due date itself: due 2025-03-01, an invoice has no
// value on that day and 3 on 2025-03-04.
std::optional<std::int64_t> days_overdue(const std::optional<Date>& due_date, Date today) {
    if (!due_date) return std::nullopt;
    const std::int64_t days = days_between(*due_date, today);
    if (days <= 0) return std::nullopt;
    return days;
}

}  // namespace

Decimal paid_of(const PaidAmounts& paid, const std::string& invoice_id) {
    const Decimal* found = paid.find(invoice_id);
    // Absence from the map means nothing was paid, so it counts as zero rather than as an error.
    return found ? *found : Decimal::zero();
}

bool is_counted_document(const Invoice& document) {
    return (document.kind == DocKind::invoice || document.kind == DocKind::credit_note) && document.number;
}

bool in_report_period(Date issue_date, const records::ReportQuery& query) {
    // The bounds are not parsed, so a shorter text acts as a prefix: "2025-03" as `to` shuts out
    // every day of March, since "2025-03-01" sorts after it, but as `from` it lets them in.
    const std::string date = format_date(issue_date);
    if (query.from && date < *query.from) return false;
    if (query.to && date > *query.to) return false;
    return true;
}

int document_sign(const Invoice& document) { return document.kind == DocKind::credit_note ? -1 : 1; }

std::expected<void, InvoiceError> RevenueReport::add(const Invoice& document) {
    // This test comes before any computing, so a skipped document cannot fail the report.
    if (!counted_in_period(document, query_)) return {};
    QV_TRY(const auto totals, invoicing::compute_totals(document.lines, document.prices_include_vat));
    QV_TRY(const auto amounts, signed_totals(totals, document_sign(document)));
    // The three sums are raised one after another, so an error in a later step leaves the earlier
    // ones changed; the sums hold only if every `add` succeeded.
    QV_CHECK(add_revenue(total_, amounts));
    // The first seven characters are year and month: "2025-03-14" is added under "2025-03".
    QV_CHECK(add_revenue(by_month_[format_date(document.issue_date).substr(0, 7)], amounts));
    // The key is the relation's text, not its id, so relations with the same text share one row.
    return add_revenue(by_customer_[relation_text(names_, document.relation_id)], amounts);
}

RevenueReply RevenueReport::reply() && {
    return {collect_revenue_rows(std::move(by_customer_)), collect_revenue_rows(std::move(by_month_)), total_};
}

ReportResult<RevenueReply> revenue_reply(const std::vector<Invoice>& documents, const RelationNames& names,
                                         const records::ReportQuery& query) {
    RevenueReport report(names, query);
    for (const auto& document : documents) QV_CHECK(report.add(document));
    // The cast to an rvalue is required by `reply() &&`, which moves the maps out; the report must
    // not be used afterwards.
    return std::move(report).reply();
}

std::expected<void, InvoiceError> VatReport::add(const Invoice& document) {
    if (!counted_in_period(document, query_)) return {};
    QV_TRY(const auto totals, invoicing::compute_totals(document.lines, document.prices_include_vat));
    const int sign = document_sign(document);
    for (const auto& row : totals.by_treatment) {
        // The sign is applied to each treatment's row, so a credit note lowers the sums of just
        // the treatments it contains.
        QV_TRY(const auto net, signed_amount(row.net, sign));
        QV_TRY(const auto vat, signed_amount(row.vat, sign));
        QV_CHECK(add_vat(by_treatment_[std::string(records::enum_text(row.treatment))], net, vat));
    }
    return {};
}

VatReply VatReport::reply() && { return {collect_vat_rows(std::move(by_treatment_))}; }

ReportResult<VatReply> vat_reply(const std::vector<Invoice>& documents, const records::ReportQuery& query) {
    VatReport report(query);
    for (const auto& document : documents) QV_CHECK(report.add(document));
    return std::move(report).reply();
}

std::expected<void, InvoiceError> OpenItemsReport::add(const Invoice& document, const Decimal& paid) {
    // Narrower than is_counted_document: credit notes are left out here, so they never appear as
    // items or reduce the total.
    if (document.kind != DocKind::invoice || !document.number) return {};
    QV_TRY(const auto totals, invoicing::compute_totals(document.lines, document.prices_include_vat));
    QV_TRY(const Decimal open, invoicing::open_amount(totals.gross, paid));
    // Dropping zero and negative amounts before the addition keeps total_open_ equal to the sum of
    // the listed items; a negative one cannot offset another invoice.
    if (open <= Decimal::zero()) return {};
    QV_CHECK(add_to(total_open_, open));
    // The values are matched to OpenItem's fields by position, and neighbours such as `open` and
    // `paid` share a type, so a changed field order could swap them without a compile error. The
    // empty braces hold the place of `relation` until `reply` fills it.
    items_.push_back(OpenItem{days_overdue(document.due_date, today_),
                              document.due_date,
                              totals.gross,
                              document.id,
                              document.issue_date,
                              *document.number,
                              open,
                              paid,
                              {},
                              document.relation_id});
    return {};
}

// Call this after the last `add` and before `reply`, which moves the items away; it tells which
// relations need a name in the map given to `reply`.
std::vector<std::string> OpenItemsReport::shown_relations() const {
    std::vector<std::string> relation_ids;
    relation_ids.reserve(items_.size());
    for (const auto& item : items_) relation_ids.push_back(item.relation_id);
    return relation_ids;
}

OpenItemsReply OpenItemsReport::reply(const RelationNames& names) && {
    for (auto& item : items_) item.relation = relation_text(names, item.relation_id);
    // Stability matters because all items that are not overdue tie at 0: days of 3, none, 12, none
    // come out as 12, 3, none, none, with the last two in their added order.
    std::stable_sort(items_.begin(), items_.end(), [](const OpenItem& a, const OpenItem& b) {
        return a.days_overdue.value_or(0) > b.days_overdue.value_or(0);
    });
    return {std::move(items_), total_open_};
}

ReportResult<OpenItemsReply> open_items_reply(const std::vector<Invoice>& documents, const PaidAmounts& paid,
                                              const RelationNames& names, Date today) {
    OpenItemsReport report(today);
    for (const auto& document : documents) QV_CHECK(report.add(document, paid_of(paid, document.id)));
    return std::move(report).reply(names);
}

}  // namespace quorvane::reports
