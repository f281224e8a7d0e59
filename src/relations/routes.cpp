/*
 * Turns HTTP requests on relations into jobs of the storage pool and their results into replies.
 * Each handler settles the company from the query, runs a service function through the pool and
 * leaves early with the error when that fails. The router binds the handlers to their paths, and
 * the delete route also carries the checks that can refuse a deletion.
 */
#include "relations/routes.hpp"

#include <utility>

#include "common/try.hpp"
#include "http/app_state.hpp"
#include "http/extract.hpp"
#include "records/query_records.hpp"
#include "records/record_text_writer.hpp"
#include "relations/rules.hpp"
#include "relations/service.hpp"
#include "storage/operations.hpp"

namespace quorvane::relations {
namespace {

using boost::asio::awaitable;
using http::ApiResult;
using records::Relation;

awaitable<ApiResult<http::Reply>> list(const http::AppState& state, http::Request& request,
                                       records::SearchQuery query) {
    auto company = http::company_or_default(query.company_id);
    // The count is a job of its own and ignores the search, so it is only an estimate of the rows
    // the list will hold.
    QV_CO_TRY(const auto rows, co_await storage::read(*state.pool, relation_count, company));
    // The count goes in twice: first for list_read to choose how the list is read, and last as the
    // expected number that sizes the text. The company is also passed twice, so it is not moved.
    QV_CO_TRY(auto body, co_await storage::list_read(*state.pool, company, rows, list_relations_text, company,
                                                     std::move(query.search), request.reply_room, rows));
    co_return http::json_text_reply(http::status::ok, std::move(body));
}

awaitable<ApiResult<http::Reply>> create(const http::AppState& state, http::Request&, records::CompanyQuery query,
                                         Relation relation) {
    // Replaces a company id sent in the body, so the query alone decides where the relation is
    // stored. An id in the body is kept, and create_relation uses it when it is not blank.
    relation.company_id = http::company_or_default(query.company_id);
    QV_CO_TRY(auto id, co_await storage::transaction(*state.pool, create_relation, std::move(relation)));
    co_return http::write_reply(id, "created");
}

awaitable<ApiResult<http::Reply>> get(const http::AppState& state, http::Request& request,
                                      records::CompanyQuery query) {
    auto company = http::company_or_default(query.company_id);
    std::string id(request.param("id"));
    // The company is moved because it is not needed again, while the id is passed as a copy for
    // the not-found error below.
    QV_CO_TRY(auto found, co_await storage::read(*state.pool, get_relation, std::move(company), id));
    if (!found) co_return std::unexpected(http::not_found(std::string(records::Record<Relation>::name), id));
    co_return http::json_text_ok(records::value_text(*found));
}

awaitable<ApiResult<http::Reply>> update(const http::AppState& state, http::Request& request,
                                         records::CompanyQuery query, Relation relation) {
    relation.company_id = http::company_or_default(query.company_id);
    // The id in the path wins over one in the body.
    relation.id = std::string(request.param("id"));
    QV_CO_CHECK(co_await storage::transaction(*state.pool, update_relation, std::move(relation)));
    // Reads the id from the request again, as the relation that held it has been moved from.
    co_return http::write_reply(request.param("id"), "updated");
}

awaitable<ApiResult<http::Reply>> remove(const http::AppState& state, http::Request& request,
                                         records::CompanyQuery query, RelationUseChecks use_checks) {
    auto company = http::company_or_default(query.company_id);
    std::string id(request.param("id"));
    QV_CO_TRY(auto done, co_await storage::transaction(*state.pool, delete_relation, std::move(company), id,
                                                       std::move(use_checks)));
    // A refusal is a normal result of the service and not an error, so it gets its 409 reply here.
    if (done == RelationDelete::in_use) co_return http::error_key_reply(http::status::conflict, in_use);
    co_return http::write_reply(id, "deleted");
}

}  // namespace

http::Router routes(RelationUseChecks use_checks) {
    using enum http::Caller;
    http::Router router;
    router.get("/api/v1/relations", session, http::with_query<records::SearchQuery>(list));
    router.post("/api/v1/relations", session, http::with_query_body<records::CompanyQuery, Relation>(create));
    router.get("/api/v1/relations/:id", session, http::with_query<records::CompanyQuery>(get));
    router.put("/api/v1/relations/:id", session, http::with_query_body<records::CompanyQuery, Relation>(update));
    // The route keeps the checks in its closure for as long as the router holds it, and every
    // request passes remove a copy, so one request cannot use them up. The lambda is no coroutine
    // itself: it returns the awaitable of remove, whose frame owns that copy while the deletion
    // runs.
    router.del("/api/v1/relations/:id", session,
               http::with_query<records::CompanyQuery>(
                   [use_checks = std::move(use_checks)](const http::AppState& state, http::Request& request,
                                                        records::CompanyQuery query) {
                       return remove(state, request, std::move(query), use_checks);
                   }));
    return router;
}

}  // namespace quorvane::relations
