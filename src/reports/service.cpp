#include "reports/service.hpp"

#include <optional>

#include "common/try.hpp"
#include "connectors/service.hpp"
#include "invoicing/service.hpp"
#include "relations/service.hpp"
#include "reports/csv_rules.hpp"

namespace quorvane::reports {
namespace {

namespace asio = boost::asio;
using storage::Connection;

// The relation names of the company on `conn`; empty when they cannot be read.
RelationNames read_relation_names(Connection& conn, std::string_view company_id) {
    RelationNames names;
    auto read = relations::for_each_relation_name(conn, company_id, [&](std::string&& id, std::string&& name) {
        names.insert_or_assign(std::move(id), std::move(name));
    });
    if (!read) names.clear();
    return names;
}

// The numbered documents, by issue date (one date: newest created first) for
// the invoices file, in the list order for the revenue report.
const invoicing::DocumentFilter numbered_by_issue_date{.kind = std::nullopt,
                                                       .status = std::nullopt,
                                                       .numbered_only = true,
                                                       .order = invoicing::DocumentFilter::Order::issue_date};
const invoicing::DocumentFilter numbered_newest_first{.kind = std::nullopt,
                                                      .status = std::nullopt,
                                                      .numbered_only = true,
                                                      .order = invoicing::DocumentFilter::Order::newest_created};

// A file or report, or the error of the first document whose amounts cannot be computed.
template <typename T>
using Computed = std::expected<T, invoicing::InvoiceError>;

// The relatie column of a document: its relation's name, read on its own; a
// relation that is gone or cannot be read is shown by its id.
std::string relation_column(Connection& conn, std::string_view company_id, const std::string& relation_id) {
    auto name = relations::relation_name(conn, company_id, relation_id);
    return name && *name ? std::move(**name) : relation_id;
}

storage::Result<Computed<std::string>> write_invoices_csv(Connection& conn, std::string_view company_id) {
    InvoicesCsv csv;
    std::optional<storage::StorageError> unpaid;
    const invoicing::DocumentSink sink{.expect = [&](std::size_t documents) { csv.expect(documents); },
                                       .take =
                                           [&](records::Invoice&& document) {
                                               if (unpaid || csv.failed()) return;
                                               auto paid = invoicing::paid_amount_in(conn, company_id, document.id);
                                               if (paid)
                                                   csv.add(document,
                                                           relation_column(conn, company_id, document.relation_id),
                                                           *paid);
                                               else
                                                   unpaid = std::move(paid.error());
                                           }};
    QV_CHECK(invoicing::for_each_document(conn, company_id, numbered_by_issue_date, sink));
    if (unpaid) return std::unexpected(std::move(*unpaid));
    return std::move(csv).finish();
}

storage::Result<std::string> write_relations_csv(Connection& conn, std::string_view company_id) {
    RelationsCsv csv;
    QV_CHECK(relations::for_each_relation(conn, company_id,
                                          {.expect = [&](std::size_t relations) { csv.expect(relations); },
                                           .take = [&](const records::Relation& relation) { csv.add(relation); }}));
    return std::move(csv).finish();
}

storage::Result<Computed<nlohmann::json>> add_up_revenue(Connection& conn, std::string_view company_id,
                                                         const records::ReportQuery& query) {
    const RelationNames names = read_relation_names(conn, company_id);
    RevenueReport report(names, query);
    std::optional<invoicing::InvoiceError> failure;
    const invoicing::DocumentSink sink{.take = [&](records::Invoice&& document) {
        if (failure) return;
        if (auto added = report.add(document); !added) failure = added.error();
    }};
    QV_CHECK(invoicing::for_each_document(conn, company_id, numbered_newest_first, sink));
    if (failure) return Computed<nlohmann::json>(std::unexpected(*failure));
    return Computed<nlohmann::json>(std::move(report).reply());
}

storage::Result<Computed<nlohmann::json>> list_open_items(Connection& conn, std::string_view company_id,
                                                          const RelationNames& names, Date today) {
    const invoicing::DocumentFilter open_invoices{
        .kind = records::DocKind::invoice, .status = std::nullopt, .numbered_only = true, .open_only = true};
    QV_TRY(const auto paid, invoicing::paid_by_document_in(conn, company_id, open_invoices));
    OpenItemsReport report(names, today);
    std::optional<invoicing::InvoiceError> failure;
    const invoicing::DocumentSink sink{.take = [&](records::Invoice&& document) {
        if (failure) return;
        if (auto added = report.add(document, paid_of(paid, document.id)); !added) failure = added.error();
    }};
    QV_CHECK(invoicing::for_each_document(conn, company_id, open_invoices, sink));
    if (failure) return Computed<nlohmann::json>(std::unexpected(*failure));
    return Computed<nlohmann::json>(std::move(report).reply());
}

// The API's answer to a computed file or report.
template <typename T>
http::ApiResult<T> answered(storage::Result<Computed<T>> computed) {
    if (!computed) return std::unexpected(http::ApiError(std::move(computed.error())));
    if (!*computed) return std::unexpected(invoicing::invoice_error(computed->error()));
    return std::move(**computed);
}

}  // namespace

asio::awaitable<RelationNames> load_relation_names(storage::Pool& pool, std::string company_id) {
    auto names = co_await pool.run(
        [&](Connection& conn) -> storage::Result<RelationNames> { return read_relation_names(conn, company_id); });
    co_return names ? std::move(*names) : RelationNames{};
}

asio::awaitable<http::ApiResult<std::vector<records::Invoice>>> load_invoices(storage::Pool& pool,
                                                                              std::string company_id) {
    co_return co_await invoicing::list_invoices(pool, std::move(company_id), std::nullopt, std::nullopt);
}

asio::awaitable<http::ApiResult<PaidAmounts>> load_paid_amounts(storage::Pool& pool, std::string company_id) {
    co_return co_await invoicing::paid_by_invoice(pool, std::move(company_id));
}

asio::awaitable<std::vector<IntegrationItem>> load_integration_items(storage::Pool& pool, std::string company_id) {
    auto integrations = co_await connectors::company_integrations(pool, std::move(company_id));
    std::vector<IntegrationItem> items;
    if (!integrations) co_return items;
    for (auto& row : *integrations)
        items.push_back(
            {std::move(row.last_status), std::move(row.last_sync_at), std::move(row.name), std::move(row.provider)});
    co_return items;
}

asio::awaitable<http::ApiResult<std::string>> invoices_csv_file(storage::Pool& pool, std::string company_id) {
    co_return co_await pool.bulk_read([&](Connection& conn) {
        return answered(storage::read_in_one_snapshot(conn, [&] { return write_invoices_csv(conn, company_id); }));
    });
}

asio::awaitable<http::ApiResult<std::string>> relations_csv_file(storage::Pool& pool, std::string company_id) {
    QV_CO_TRY(auto file,
              co_await pool.bulk_read([&](Connection& conn) { return write_relations_csv(conn, company_id); }));
    co_return std::move(file);
}

asio::awaitable<http::ApiResult<nlohmann::json>> open_items_of(storage::Pool& pool, std::string company_id,
                                                               const RelationNames& names, Date today) {
    co_return co_await pool.bulk_read([&](Connection& conn) {
        return answered(
            storage::read_in_one_snapshot(conn, [&] { return list_open_items(conn, company_id, names, today); }));
    });
}

asio::awaitable<http::ApiResult<nlohmann::json>> revenue_of(storage::Pool& pool, std::string company_id,
                                                            records::ReportQuery query) {
    co_return co_await pool.bulk_read([&](Connection& conn) {
        return answered(storage::read_in_one_snapshot(conn, [&] { return add_up_revenue(conn, company_id, query); }));
    });
}

}  // namespace quorvane::reports
