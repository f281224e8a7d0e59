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
    auto read = relations::for_each_relation_name(
        conn, company_id, [&](std::string&& id, std::string&& name) { names.insert_or_assign(std::move(id), std::move(name)); });
    if (!read) names.clear();
    return names;
}

http::ApiResult<std::string> write_invoices_csv(Connection& conn, const std::string& company_id) {
    std::optional<std::string> file;
    std::optional<http::ApiError> failure;
    QV_CHECK(conn.in_read_snapshot([&]() -> storage::Result<void> {
        const RelationNames names = read_relation_names(conn, company_id);
        InvoicesCsv csv(names);
        std::optional<storage::StorageError> unpaid;
        invoicing::DocumentSink sink{
            .expect = [&](std::size_t documents) { csv.expect(documents); },
            .take = [&](records::Invoice&& document) {
                if (unpaid || csv.failed()) return;
                auto paid = invoicing::paid_amount_in(conn, company_id, document.id);
                if (!paid) {
                    unpaid = std::move(paid.error());
                    return;
                }
                csv.add(document, *paid);
            }};
        const invoicing::DocumentFilter filter{.kind = std::nullopt,
                                               .status = std::nullopt,
                                               .numbered_only = true,
                                               .order = invoicing::DocumentFilter::Order::issue_date};
        QV_CHECK(invoicing::for_each_document(conn, company_id, filter, sink));
        if (unpaid) return std::unexpected(std::move(*unpaid));
        auto text = std::move(csv).finish();
        if (!text)
            failure = invoicing::invoice_error(text.error());
        else
            file = std::move(*text);
        return {};
    }));
    if (failure) return std::unexpected(std::move(*failure));
    return std::move(*file);
}

storage::Result<std::string> write_relations_csv(Connection& conn, std::string_view company_id) {
    RelationsCsv csv;
    QV_CHECK(relations::for_each_relation(conn, company_id,
                                          {.expect = [&](std::size_t relations) { csv.expect(relations); },
                                           .take = [&](const records::Relation& relation) { csv.add(relation); }}));
    return std::move(csv).finish();
}

http::ApiResult<nlohmann::json> add_up_revenue(Connection& conn, const std::string& company_id,
                                               const records::ReportQuery& query) {
    std::optional<nlohmann::json> reply;
    std::optional<invoicing::InvoiceError> failure;
    QV_CHECK(conn.in_read_snapshot([&]() -> storage::Result<void> {
        const RelationNames names = read_relation_names(conn, company_id);
        RevenueReport report(names, query);
        invoicing::DocumentSink sink{.take = [&](records::Invoice&& document) {
            if (failure) return;
            if (auto added = report.add(document); !added) failure = added.error();
        }};
        const invoicing::DocumentFilter filter{.kind = std::nullopt,
                                               .status = std::nullopt,
                                               .numbered_only = true,
                                               .order = invoicing::DocumentFilter::Order::newest_created};
        QV_CHECK(invoicing::for_each_document(conn, company_id, filter, sink));
        if (!failure) reply = std::move(report).reply();
        return {};
    }));
    if (failure) return std::unexpected(invoicing::invoice_error(*failure));
    return std::move(*reply);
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
    co_return co_await pool.bulk_read([&](Connection& conn) { return write_invoices_csv(conn, company_id); });
}

asio::awaitable<http::ApiResult<std::string>> relations_csv_file(storage::Pool& pool, std::string company_id) {
    QV_CO_TRY(auto file,
              co_await pool.bulk_read([&](Connection& conn) { return write_relations_csv(conn, company_id); }));
    co_return std::move(file);
}

asio::awaitable<http::ApiResult<nlohmann::json>> revenue_of(storage::Pool& pool, std::string company_id,
                                                            records::ReportQuery query) {
    co_return co_await pool.bulk_read([&](Connection& conn) { return add_up_revenue(conn, company_id, query); });
}

}  // namespace quorvane::reports
