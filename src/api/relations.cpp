/*
 * Serves the relation routes in two layers. The handlers in the unnamed namespace receive the
 * parsed query and body, settle which company is meant and turn the outcome into a reply. The
 * functions below the route table take a pool and plain values, validate a relation before it is
 * written and turn storage errors into ApiError. A missing relation travels in two ways: a read
 * gives an empty optional, which the handler turns into not-found, while an update gives the
 * not-found error itself.
 */
#include "api/relations.hpp"

#include <utility>

#include "api/app_state.hpp"
#include "api/extract.hpp"
#include "records/json_writer.hpp"
#include "records/query_records.hpp"
#include "relations/relation_rules.hpp"
#include "storage/pool.hpp"

namespace quorvane::api::relations {
namespace {

namespace rules = quorvane::relations;
using boost::asio::awaitable;
using records::Relation;

constexpr std::string_view entity = "Relation";

// The shared answer of create, update and remove, for example {"id":"7","status":"updated"}.
Reply write_reply(std::string_view id, std::string_view status) { return json_ok({{"id", id}, {"status", status}}); }

awaitable<Reply> list(const AppState& state, Request&, records::SearchQuery query) {
    auto company = company_or_default(query.company_id);
    auto found = co_await list_relations(*state.pool, std::move(company), std::move(query.search));
    if (!found) co_return error_response(found.error());
    nlohmann::json items = nlohmann::json::array();
    for (const auto& relation : *found) items.push_back(records::relation_to_json(relation));
    co_return json_ok({{"items", std::move(items)}});
}

// The company comes from the query and overwrites whatever company_id the body carried, so the
// body cannot choose where the relation is stored.
awaitable<Reply> create(const AppState& state, Request&, records::CompanyQuery query, Relation relation) {
    relation.company_id = company_or_default(query.company_id);
    auto id = co_await create_relation(*state.pool, std::move(relation));
    if (!id) co_return error_response(id.error());
    co_return write_reply(*id, "created");
}

awaitable<Reply> get(const AppState& state, Request& request, records::CompanyQuery query) {
    auto company = company_or_default(query.company_id);
    std::string id(request.param("id"));
    // `id` is copied into the call, not moved, because the not-found reply below still names it.
    auto found = co_await get_relation(*state.pool, std::move(company), id);
    if (!found) co_return error_response(found.error());
    // Two levels: the outer result says whether the read worked, the inner optional whether there
    // was a row.
    if (!*found) co_return error_response(not_found(std::string(entity), id));
    co_return json_ok(records::relation_to_json(**found));
}

awaitable<Reply> update(const AppState& state, Request& request, records::CompanyQuery query, Relation relation) {
    relation.company_id = company_or_default(query.company_id);
    // The id in the path replaces one in the body, so a body with another id still updates the
    // relation the URL names.
    relation.id = std::string(request.param("id"));
    auto done = co_await update_relation(*state.pool, std::move(relation));
    if (!done) co_return error_response(done.error());
    // The id is read from the request again because `relation` has been moved from by now.
    co_return write_reply(request.param("id"), "updated");
}

awaitable<Reply> remove(const AppState& state, Request& request, records::CompanyQuery query) {
    auto company = company_or_default(query.company_id);
    std::string id(request.param("id"));
    auto done = co_await delete_relation(*state.pool, std::move(company), id);
    if (!done) co_return error_response(done.error());
    // Being in use is an outcome, not an error: it arrives as a value and is answered with 409 and
    // an error key. The other outcomes share the reply below.
    if (*done == storage::RelationDelete::in_use)
        co_return json_reply(http::status::conflict, {{"error_key", rules::in_use}});
    co_return write_reply(id, "deleted");
}

}  // namespace

// The template arguments name the records that query and body are read into; they must match the
// parameters of the handler that is wrapped.
Router routes() {
    Router router;
    router.get("/api/v1/relations", with_query<records::SearchQuery>(list));
    router.post("/api/v1/relations", with_query_body<records::CompanyQuery, Relation>(create));
    router.get("/api/v1/relations/:id", with_query<records::CompanyQuery>(get));
    router.put("/api/v1/relations/:id", with_query_body<records::CompanyQuery, Relation>(update));
    router.del("/api/v1/relations/:id", with_query<records::CompanyQuery>(remove));
    return router;
}

// An absent relation is a success with an empty optional; the error side is kept for storage
// failures.
awaitable<std::expected<std::optional<Relation>, ApiError>> get_relation(storage::Pool& pool, std::string company_id,
                                                                         std::string id) {
    auto found = co_await storage::fetch_relation(pool, std::move(company_id), std::move(id));
    if (!found) co_return std::unexpected(storage_error(found.error()));
    co_return std::move(*found);
}

awaitable<std::expected<std::vector<Relation>, ApiError>> list_relations(storage::Pool& pool, std::string company_id,
                                                                         std::optional<std::string> search) {
    auto found = co_await storage::query_relations(pool, std::move(company_id), std::move(search));
    if (!found) co_return std::unexpected(storage_error(found.error()));
    co_return std::move(*found);
}

// Validates first, so a refused relation neither uses up a counter value nor reaches the table.
// After that there are two ways in: an id supplied by the caller is kept if it is free, otherwise
// the next number of the company's counter is taken.
awaitable<std::expected<std::string, ApiError>> create_relation(storage::Pool& pool, Relation relation) {
    if (auto valid = rules::validate_relation(relation); !valid)
        co_return std::unexpected(validation_error(std::string(valid.error())));
    if (rules::has_own_id(relation.id)) {
        // Copied before the move below, since both the already-exists error and the return value
        // need it.
        std::string id = relation.id;
        auto inserted = co_await storage::insert_relation_if_free(pool, std::move(relation));
        if (!inserted) co_return std::unexpected(storage_error(inserted.error()));
        // The insert itself reports whether the id was free, so no separate look-up precedes it
        // that another request could overtake.
        if (!*inserted) co_return std::unexpected(already_exists(std::string(entity), std::move(id)));
        co_return id;
    }
    // The counter value is drawn and committed first: an insert that fails
    // afterwards leaves a gap, never a number that is handed out twice.
    auto id = co_await storage::next_relation_id(pool, relation.company_id);
    if (!id) co_return std::unexpected(storage_error(id.error()));
    // Copied rather than moved, because *id is returned at the end.
    relation.id = *id;
    auto inserted = co_await storage::insert_relation(pool, std::move(relation));
    if (!inserted) co_return std::unexpected(storage_error(inserted.error()));
    co_return std::move(*id);
}

// Applies the same validation as creation, so an update cannot store what a create would refuse.
awaitable<std::expected<void, ApiError>> update_relation(storage::Pool& pool, Relation relation) {
    if (auto valid = rules::validate_relation(relation); !valid)
        co_return std::unexpected(validation_error(std::string(valid.error())));
    // Kept for the not-found error; the relation is moved into the storage call.
    std::string id = relation.id;
    auto changed = co_await storage::update_relation_row(pool, std::move(relation));
    if (!changed) co_return std::unexpected(storage_error(changed.error()));
    // False means that no row was changed for this company and id, which is reported as not found
    // instead of as a success.
    if (!*changed) co_return std::unexpected(not_found(std::string(entity), std::move(id)));
    co_return std::expected<void, ApiError>{};
}

// Passes the storage outcome through as a value, so that the caller can tell a refused delete from
// a failed one.
awaitable<std::expected<storage::RelationDelete, ApiError>> delete_relation(storage::Pool& pool, std::string company_id,
                                                                            std::string id) {
    auto done = co_await storage::delete_relation_unless_used(pool, std::move(company_id), std::move(id));
    if (!done) co_return std::unexpected(storage_error(done.error()));
    co_return *done;
}

}  // namespace quorvane::api::relations
