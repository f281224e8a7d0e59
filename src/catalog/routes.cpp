/*
 * Answers the catalogue's HTTP requests by running service operations through the pool and turning
 * their results into replies. Writes of a single item run in one transaction; the list and the
 * export first count the company's items and pass that number to `list_read`. A step that fails
 * ends its handler at once with the error as the result. `routes` binds the handlers to their
 * paths for `session` callers.
 */
#include "catalog/routes.hpp"

#include <utility>

#include "catalog/service.hpp"
#include "common/try.hpp"
#include "http/app_state.hpp"
#include "http/extract.hpp"
#include "http/file_reply.hpp"
#include "records/record_text_writer.hpp"
#include "storage/operations.hpp"

namespace quorvane::catalog {
namespace {

using boost::asio::awaitable;
using http::ApiResult;
using records::CatalogItem;

// The record name that not-found and already-exists errors carry.

constexpr std::string_view export_content_type = "text/csv; charset=utf-8";
constexpr std::string_view export_file_name = "catalogus.csv";

awaitable<ApiResult<http::Reply>> list(const http::AppState& state, http::Request& request,
                                       records::SearchQuery query) {
    auto company = http::company_or_default(query.company_id);
    QV_CO_TRY(const auto rows, co_await storage::read(*state.pool, count_catalog_items, company));
    // `rows` counts the company's whole catalogue, not the matches of the search, so for the
    // text's room it is an estimate. The first `company` and `rows` are for `list_read` itself;
    // what follows the function is passed on to it.
    QV_CO_TRY(auto body, co_await storage::list_read(*state.pool, company, rows, list_catalog_items_text, company,
                                                     std::move(query.search), request.reply_room, rows));
    co_return http::json_text_reply(http::status::ok, std::move(body));
}

awaitable<ApiResult<http::Reply>> create(const http::AppState& state, http::Request&, records::CompanyQuery query,
                                         CatalogItem item) {
    // The company replaces one given in the body, but the body's id stays, as
    // `create_catalog_item` uses it when it is not blank.
    item.company_id = http::company_or_default(query.company_id);
    QV_CO_TRY(auto id, co_await storage::transaction(*state.pool, create_catalog_item, std::move(item)));
    co_return http::write_reply(id, "created");
}

awaitable<ApiResult<http::Reply>> import(const http::AppState& state, http::Request&, records::CompanyQuery query,
                                         records::catalog::ImportBody body) {
    // No transaction is opened here, since each row gets its own. Rows that fail do not fail the
    // request: the reply is still ok and lists their numbers.
    QV_CO_TRY(auto summary, co_await import_catalog_csv(*state.pool, query, body));
    co_return http::json_text_ok(import_summary_text(summary));
}

awaitable<ApiResult<http::Reply>> export_catalog_csv(const http::AppState& state, http::Request& request,
                                                     records::CompanyQuery query) {
    const auto company = http::company_or_default(query.company_id);
    QV_CO_TRY(const auto rows, co_await storage::read(*state.pool, count_catalog_items, company));
    // The file is complete before the reply is made, so an export that finds no room in
    // `reply_room` ends in an error and not in a file cut short.
    QV_CO_TRY(auto file,
              co_await storage::list_read(*state.pool, company, rows, catalog_csv_text, company, request.reply_room));
    co_return http::file_reply(export_content_type, "attachment", export_file_name, std::move(file));
}

awaitable<ApiResult<http::Reply>> get(const http::AppState& state, http::Request& request,
                                      records::CompanyQuery query) {
    auto company = http::company_or_default(query.company_id);
    std::string id(request.param("id"));
    // `id` is not moved, because the not-found error below still needs it.
    QV_CO_TRY(auto found, co_await storage::read(*state.pool, get_catalog_item, std::move(company), id));
    if (!found) co_return std::unexpected(http::not_found(std::string(records::Record<CatalogItem>::name), id));
    co_return http::json_text_ok(records::value_text(*found));
}

awaitable<ApiResult<http::Reply>> update(const http::AppState& state, http::Request& request,
                                         records::CompanyQuery query, CatalogItem item) {
    // Query and path decide which row is written: a company or id in the body is overwritten, so
    // it cannot redirect the update to another item.
    item.company_id = http::company_or_default(query.company_id);
    item.id = std::string(request.param("id"));
    QV_CO_CHECK(co_await storage::transaction(*state.pool, update_catalog_item, std::move(item)));
    co_return http::write_reply(request.param("id"), "updated");
}

awaitable<ApiResult<http::Reply>> remove(const http::AppState& state, http::Request& request,
                                         records::CompanyQuery query) {
    auto company = http::company_or_default(query.company_id);
    std::string id(request.param("id"));
    // An id without a row is no error, so deleting the same item twice answers "deleted" both
    // times.
    QV_CO_CHECK(co_await storage::transaction(*state.pool, delete_catalog_item, std::move(company), id));
    co_return http::write_reply(id, "deleted");
}

}  // namespace

// The record types given to each wrapper must match its handler's parameters: `list` takes a
// `SearchQuery`, the others a `CompanyQuery`.
http::Router routes() {
    using enum http::Caller;
    http::Router router;
    router.get("/api/v1/catalog", session, http::with_query<records::SearchQuery>(list));
    router.post("/api/v1/catalog", session, http::with_query_body<records::CompanyQuery, CatalogItem>(create));
    router.post("/api/v1/catalog/import", session,
                http::with_query_body<records::CompanyQuery, records::catalog::ImportBody>(import));
    // This fixed path also fits the ":id" pattern below, which would read "export.csv" as an item
    // id; it is registered first.
    router.get("/api/v1/catalog/export.csv", session, http::with_query<records::CompanyQuery>(export_catalog_csv));
    router.get("/api/v1/catalog/:id", session, http::with_query<records::CompanyQuery>(get));
    router.put("/api/v1/catalog/:id", session, http::with_query_body<records::CompanyQuery, CatalogItem>(update));
    router.del("/api/v1/catalog/:id", session, http::with_query<records::CompanyQuery>(remove));
    return router;
}

}  // namespace quorvane::catalog
