#include "reports/service.hpp"

#include <optional>
#include <type_traits>
#include <unordered_set>

#include "common/try.hpp"
#include "connectors/service.hpp"
#include "invoicing/document_reads.hpp"
#include "invoicing/service.hpp"
#include "relations/service.hpp"
#include "reports/csv_rules.hpp"
#include "storage/operations.hpp"

namespace quorvane::reports {
namespace {

namespace asio = boost::asio;
using storage::Connection;

// The names of the relations an answer shows, each read on `conn` through the
// relations service when the answer first needs it, and only once: a view never
// holds the names of relations it does not show. A read that fails leaves that
// relation and every one after it at its id, as the names are left when they
// cannot be read at all.
class ShownNames {
public:
    ShownNames(Connection& conn, std::string_view company_id) : conn_(conn), company_id_(company_id) {}

    // The names read so far, that of `relation_id` among them when the company has it.
    const RelationNames& with(const std::string& relation_id) {
        if (failed_ || names_.contains(relation_id) || unknown_.contains(relation_id)) return names_;
        auto name = relations::relation_name(conn_, company_id_, relation_id);
        if (!name)
            failed_ = true;
        else if (*name)
            names_.emplace(relation_id, std::move(**name));
        else
            unknown_.insert(relation_id);
        return names_;
    }

    // The names read so far, those of `relation_ids` among them.
    const RelationNames& with_all(const std::vector<std::string>& relation_ids) {
        for (const auto& relation_id : relation_ids) with(relation_id);
        return names_;
    }

    // The text that shows the document's relation: its name, else its id.
    const std::string& text_of(const std::string& relation_id) { return relation_text(with(relation_id), relation_id); }

    const RelationNames& read() const { return names_; }

private:
    Connection& conn_;
    std::string_view company_id_;
    RelationNames names_;
    std::unordered_set<std::string> unknown_;  // ids the company has no relation with
    bool failed_ = false;
};

using invoicing::DocumentSelection;
using records::Invoice;

// The numbered documents by issue date (one date: newest created first), for the
// invoices file.
const DocumentSelection numbered_by_issue_date{
    .numbered_only = true, .order = DocumentSelection::Order::issue_date, .amounts_only = true};

// The numbered invoices and credit notes (the documents the revenue figures
// count) issued within `issued`, newest created first.
DocumentSelection sales_issued(std::optional<std::string> from, std::optional<std::string> to) {
    DocumentSelection selection{.numbered_only = true, .kinds = DocumentSelection::Kinds::sales, .amounts_only = true};
    if (from || to) selection.reach.issued = DocumentSelection::Issued{std::move(from), std::move(to)};
    return selection;
}

DocumentSelection sales_within(const DateSpan& span) {
    return sales_issued(format_date(span.first), format_date(span.last));
}

// A file or report, or the error of the first document whose amounts cannot be computed.
template <typename T>
using Computed = std::expected<T, invoicing::InvoiceError>;

// Hands each document `selection` picks to `add` as it is read, until one fails.
template <typename Add>
storage::Result<Computed<void>> fold_documents(Connection& conn, std::string_view company_id,
                                               const DocumentSelection& selection, Add add) {
    std::optional<invoicing::InvoiceError> failure;
    const invoicing::DocumentSink sink{.take = [&](Invoice&& document) {
        if (failure) return;
        if (auto added = add(document); !added) failure = added.error();
    }};
    QV_CHECK(invoicing::for_each_document(conn, company_id, selection, sink));
    if (failure) return Computed<void>(std::unexpected(*failure));
    return Computed<void>{};
}

// What `reply` makes of a figure once `add` folded the documents of `selection` into it.
template <typename Add, typename Reply>
storage::Result<Computed<std::invoke_result_t<Reply&>>> folded_reply(Connection& conn, std::string_view company_id,
                                                                     const DocumentSelection& selection, Add add,
                                                                     Reply reply) {
    using Figure = std::invoke_result_t<Reply&>;
    QV_TRY(const auto folded, fold_documents(conn, company_id, selection, add));
    if (!folded) return Computed<Figure>(std::unexpected(folded.error()));
    return Computed<Figure>(reply());
}

// The reply of a figure that shows no relation, folded from the documents alone.
template <typename Figure>
auto folded_reply(Connection& conn, std::string_view company_id, const DocumentSelection& selection, Figure& figure) {
    return folded_reply(
        conn, company_id, selection, [&](const Invoice& document) { return figure.add(document); },
        [&] { return std::move(figure).reply(); });
}

// The names of the relations a folded figure shows, and of no others.
template <typename Figure>
RelationNames names_shown_by(Connection& conn, std::string_view company_id, const Figure& figure) {
    ShownNames names(conn, company_id);
    return names.with_all(figure.shown_relations());
}

storage::Result<Computed<WholeText>> write_invoices_csv(Connection& conn, std::string_view company_id,
                                                        TextBudget* budget) {
    ShownNames names(conn, company_id);
    QV_TRY(const auto paid, invoicing::paid_by_invoice(conn, company_id));
    InvoicesCsv csv(budget);
    const invoicing::DocumentSink sink{.expect = [&](std::size_t documents) { csv.expect(documents); },
                                       .take =
                                           [&](Invoice&& document) {
                                               if (csv.failure() || csv.dropped()) return;
                                               csv.add(document, names.text_of(document.relation_id),
                                                       paid_of(paid, document.id));
                                           }};
    QV_CHECK(invoicing::for_each_document(conn, company_id, numbered_by_issue_date, sink));
    if (csv.failure()) return Computed<WholeText>(std::unexpected(*csv.failure()));
    QV_TRY(auto file, storage::whole_reply(std::move(csv).finish()));
    return Computed<WholeText>(std::move(file));
}

storage::Result<WholeText> write_relations_csv(Connection& conn, std::string_view company_id, TextBudget* budget) {
    RelationsCsv csv(budget);
    QV_CHECK(relations::for_each_relation(conn, company_id,
                                          {.expect = [&](std::size_t relations) { csv.expect(relations); },
                                           .take = [&](const records::Relation& relation) { csv.add(relation); }}));
    return storage::whole_reply(std::move(csv).finish());
}

storage::Result<Computed<RevenueReply>> add_up_revenue(Connection& conn, std::string_view company_id,
                                                       const DocumentSelection& sales,
                                                       const records::ReportQuery& query) {
    // The sums by customer are kept under the relation's name, so each
    // document's is read before the document is added.
    ShownNames names(conn, company_id);
    RevenueReport report(names.read(), query);
    return folded_reply(
        conn, company_id, sales,
        [&](const Invoice& document) {
            names.with(document.relation_id);
            return report.add(document);
        },
        [&] { return std::move(report).reply(); });
}

storage::Result<Computed<VatReply>> add_up_vat(Connection& conn, std::string_view company_id,
                                               const DocumentSelection& sales, const records::ReportQuery& query) {
    VatReport report(query);
    return folded_reply(conn, company_id, sales, report);
}

storage::Result<Computed<SeriesReply>> add_up_series(Connection& conn, std::string_view company_id,
                                                     const DocumentSelection& sales, Period period, Date today) {
    RevenueSeries series(period, today);
    return folded_reply(conn, company_id, sales, series);
}

storage::Result<Computed<TopCustomersReply>> add_up_top_customers(Connection& conn, std::string_view company_id,
                                                                  const DocumentSelection& sales, Period period,
                                                                  std::size_t limit, Date today) {
    TopCustomers top(period, limit, today);
    return folded_reply(
        conn, company_id, sales, [&](const Invoice& document) { return top.add(document); },
        [&] { return top.reply(names_shown_by(conn, company_id, top)); });
}

storage::Result<Computed<LiquidityReply>> add_up_liquidity(Connection& conn, std::string_view company_id,
                                                           const DocumentSelection& open, Date today) {
    QV_TRY(const auto paid, invoicing::paid_by_document(conn, company_id, open));
    Liquidity liquidity(today);
    return folded_reply(
        conn, company_id, open,
        [&](const Invoice& document) { return liquidity.add(document, paid_of(paid, document.id)); },
        [&] { return std::move(liquidity).reply(); });
}

// The summary's documents: this year's, the invoices that can still be open and
// the last issued invoices.
DocumentSelection summary_documents(Date today) {
    auto selection = sales_within(period_span(today, Period::year, 1));
    selection.reach.open = true;
    selection.reach.latest_invoices = summary_list_length;
    return selection;
}

storage::Result<Computed<SummaryReply>> add_up_summary(Connection& conn, std::string_view company_id,
                                                       const DocumentSelection& documents, Date today,
                                                       std::vector<IntegrationItem>& integrations) {
    // Only the invoices not known to be paid in full can leave anything open; only
    // their payments are read.
    QV_TRY(const auto unsettled, invoicing::unsettled_invoices(conn, company_id));
    QV_TRY(const auto drafts, invoicing::count_draft_invoices(conn, company_id));
    DashboardSummary summary(today);
    summary.add_drafts(static_cast<std::uint64_t>(drafts));
    return folded_reply(
        conn, company_id, documents,
        [&](const Invoice& document) {
            const Decimal* paid = unsettled.find(document.id);
            return summary.add(document, paid ? std::optional(*paid) : std::nullopt);
        },
        [&] {
            auto names = names_shown_by(conn, company_id, summary);
            return std::move(summary).reply(std::move(integrations), names);
        });
}

storage::Result<Computed<OpenItemsReply>> list_open_items(Connection& conn, std::string_view company_id,
                                                          const DocumentSelection& open, Date today) {
    QV_TRY(const auto paid, invoicing::paid_by_document(conn, company_id, open));
    OpenItemsReport report(today);
    return folded_reply(
        conn, company_id, open,
        [&](const Invoice& document) { return report.add(document, paid_of(paid, document.id)); },
        [&] {
            auto names = names_shown_by(conn, company_id, report);
            return std::move(report).reply(names);
        });
}

// The API's answer to a computed file or report.
template <typename T>
http::ApiResult<T> answered(storage::Result<Computed<T>> computed) {
    if (!computed) return std::unexpected(http::ApiError(std::move(computed.error())));
    if (!*computed) return std::unexpected(invoicing::invoice_error(computed->error()));
    return std::move(**computed);
}

// `read` of a file or figure over the documents `selection` picks, on one
// connection, from one read snapshot. The documents are counted first, along the
// indexes the read walks, so that it takes a seat of the pool's long reads only
// when they are many (Pool::list_read): a company of few documents never waits
// behind another's long reads.
template <typename T, typename F>
asio::awaitable<http::ApiResult<T>> read_over(storage::Pool& pool, const std::string& company_id,
                                              const DocumentSelection& selection, F read) {
    QV_CO_TRY(const auto rows, co_await storage::read(pool, invoicing::count_picked_documents, company_id, selection));
    co_return co_await pool.list_read(company_id, rows, [&](Connection& conn) {
        return answered(storage::read_in_one_snapshot(conn, [&] { return read(conn); }));
    });
}

}  // namespace

asio::awaitable<std::vector<IntegrationItem>> load_integration_items(storage::Pool& pool, std::string company_id) {
    auto integrations = co_await connectors::company_integrations(pool, std::move(company_id));
    std::vector<IntegrationItem> items;
    if (!integrations) co_return items;
    for (auto& row : *integrations)
        items.push_back(
            {std::move(row.last_status), std::move(row.last_sync_at), std::move(row.name), std::move(row.provider)});
    co_return items;
}

asio::awaitable<http::ApiResult<WholeText>> invoices_csv_file(storage::Pool& pool, std::string company_id,
                                                              TextBudget* budget) {
    co_return co_await read_over<WholeText>(pool, company_id, numbered_by_issue_date, [&](Connection& conn) {
        return write_invoices_csv(conn, company_id, budget);
    });
}

asio::awaitable<http::ApiResult<WholeText>> relations_csv_file(storage::Pool& pool, std::string company_id,
                                                               TextBudget* budget) {
    QV_CO_TRY(const auto rows, co_await storage::read(pool, relations::relation_count, company_id));
    QV_CO_TRY(auto file, co_await pool.list_read(company_id, rows, [&](Connection& conn) {
        return write_relations_csv(conn, company_id, budget);
    }));
    co_return std::move(file);
}

asio::awaitable<http::ApiResult<OpenItemsReply>> open_items_of(storage::Pool& pool, std::string company_id,
                                                               Date today) {
    const DocumentSelection open = invoicing::open_invoices();
    co_return co_await read_over<OpenItemsReply>(
        pool, company_id, open, [&](Connection& conn) { return list_open_items(conn, company_id, open, today); });
}

asio::awaitable<http::ApiResult<RevenueReply>> revenue_of(storage::Pool& pool, std::string company_id,
                                                          records::ReportQuery query) {
    const DocumentSelection sales = sales_issued(query.from, query.to);
    co_return co_await read_over<RevenueReply>(
        pool, company_id, sales, [&](Connection& conn) { return add_up_revenue(conn, company_id, sales, query); });
}

asio::awaitable<http::ApiResult<VatReply>> vat_of(storage::Pool& pool, std::string company_id,
                                                  records::ReportQuery query) {
    const DocumentSelection sales = sales_issued(query.from, query.to);
    co_return co_await read_over<VatReply>(
        pool, company_id, sales, [&](Connection& conn) { return add_up_vat(conn, company_id, sales, query); });
}

asio::awaitable<http::ApiResult<SeriesReply>> revenue_series_of(storage::Pool& pool, std::string company_id,
                                                                Period period, Date today) {
    const DocumentSelection sales = sales_within(bucket_span(today, period));
    co_return co_await read_over<SeriesReply>(pool, company_id, sales, [&](Connection& conn) {
        return add_up_series(conn, company_id, sales, period, today);
    });
}

asio::awaitable<http::ApiResult<TopCustomersReply>> top_customers_of(storage::Pool& pool, std::string company_id,
                                                                     Period period, std::size_t limit, Date today) {
    const DocumentSelection sales = sales_within(current_period_span(today, period));
    co_return co_await read_over<TopCustomersReply>(pool, company_id, sales, [&](Connection& conn) {
        return add_up_top_customers(conn, company_id, sales, period, limit, today);
    });
}

asio::awaitable<http::ApiResult<LiquidityReply>> liquidity_of(storage::Pool& pool, std::string company_id, Date today) {
    const DocumentSelection open = invoicing::open_invoices();
    co_return co_await read_over<LiquidityReply>(
        pool, company_id, open, [&](Connection& conn) { return add_up_liquidity(conn, company_id, open, today); });
}

asio::awaitable<http::ApiResult<SummaryReply>> summary_of(storage::Pool& pool, std::string company_id, Date today) {
    auto integrations = co_await load_integration_items(pool, company_id);
    const DocumentSelection documents = summary_documents(today);
    co_return co_await read_over<SummaryReply>(pool, company_id, documents, [&](Connection& conn) {
        return add_up_summary(conn, company_id, documents, today, integrations);
    });
}

}  // namespace quorvane::reports
