#include "relations/routes.hpp"

#include <utility>

#include "http/app_state.hpp"
#include "http/extract.hpp"
#include "records/json_writer.hpp"
#include "records/query_records.hpp"
#include "relations/rules.hpp"
#include "storage/pool.hpp"

namespace quorvane::relations {
namespace {

namespace rules = quorvane::relations;
using boost::asio::awaitable;
using records::Relation;

constexpr std::string_view entity = "Relation";

http::Reply write_reply(std::string_view id, std::string_view status) { return http::json_ok({{"id", id}, {"status", status}}); }

awaitable<http::Reply> list(const http::AppState& state, http::Request&, records::SearchQuery query) {
    auto company = http::company_or_default(query.company_id);
    auto found = co_await list_relations(*state.pool, std::move(company), std::move(query.search));
    if (!found) co_return http::error_response(found.error());
    nlohmann::json items = nlohmann::json::array();
    for (const auto& relation : *found) items.push_back(records::to_json(relation));
    co_return http::json_ok({{"items", std::move(items)}});
}

awaitable<http::Reply> create(const http::AppState& state, http::Request&, records::CompanyQuery query, Relation relation) {
    relation.company_id = http::company_or_default(query.company_id);
    auto id = co_await create_relation(*state.pool, std::move(relation));
    if (!id) co_return http::error_response(id.error());
    co_return write_reply(*id, "created");
}

awaitable<http::Reply> get(const http::AppState& state, http::Request& request, records::CompanyQuery query) {
    auto company = http::company_or_default(query.company_id);
    std::string id(request.param("id"));
    auto found = co_await get_relation(*state.pool, std::move(company), id);
    if (!found) co_return http::error_response(found.error());
    if (!*found) co_return http::error_response(http::not_found(std::string(entity), id));
    co_return http::json_ok(records::to_json(**found));
}

awaitable<http::Reply> update(const http::AppState& state, http::Request& request, records::CompanyQuery query, Relation relation) {
    relation.company_id = http::company_or_default(query.company_id);
    relation.id = std::string(request.param("id"));
    auto done = co_await update_relation(*state.pool, std::move(relation));
    if (!done) co_return http::error_response(done.error());
    co_return write_reply(request.param("id"), "updated");
}

awaitable<http::Reply> remove(const http::AppState& state, http::Request& request, records::CompanyQuery query) {
    auto company = http::company_or_default(query.company_id);
    std::string id(request.param("id"));
    auto done = co_await delete_relation(*state.pool, std::move(company), id);
    if (!done) co_return http::error_response(done.error());
    if (*done == relations::RelationDelete::in_use)
        co_return http::json_reply(http::status::conflict, {{"error_key", rules::in_use}});
    co_return write_reply(id, "deleted");
}

}  // namespace

http::Router routes() {
    http::Router router;
    router.get("/api/v1/relations", http::with_query<records::SearchQuery>(list));
    router.post("/api/v1/relations", http::with_query_body<records::CompanyQuery, Relation>(create));
    router.get("/api/v1/relations/:id", http::with_query<records::CompanyQuery>(get));
    router.put("/api/v1/relations/:id", http::with_query_body<records::CompanyQuery, Relation>(update));
    router.del("/api/v1/relations/:id", http::with_query<records::CompanyQuery>(remove));
    return router;
}

awaitable<std::expected<std::optional<Relation>, http::ApiError>> get_relation(storage::Pool& pool, std::string company_id,
                                                                         std::string id) {
    auto found = co_await relations::fetch_relation(pool, std::move(company_id), std::move(id));
    if (!found) co_return std::unexpected(http::storage_error(found.error()));
    co_return std::move(*found);
}

awaitable<std::expected<std::vector<Relation>, http::ApiError>> list_relations(storage::Pool& pool, std::string company_id,
                                                                         std::optional<std::string> search) {
    auto found = co_await relations::query_relations(pool, std::move(company_id), std::move(search));
    if (!found) co_return std::unexpected(http::storage_error(found.error()));
    co_return std::move(*found);
}

awaitable<std::expected<std::string, http::ApiError>> create_relation(storage::Pool& pool, Relation relation) {
    if (auto valid = rules::validate_relation(relation); !valid)
        co_return std::unexpected(http::validation_error(std::string(valid.error())));
    if (rules::has_own_id(relation.id)) {
        std::string id = relation.id;
        auto inserted = co_await relations::insert_relation_if_free(pool, std::move(relation));
        if (!inserted) co_return std::unexpected(http::storage_error(inserted.error()));
        if (!*inserted) co_return std::unexpected(http::already_exists(std::string(entity), std::move(id)));
        co_return id;
    }
    // The counter value is drawn and committed first: an insert that fails
    // afterwards leaves a gap, never a number that is handed out twice.
    auto id = co_await relations::next_relation_id(pool, relation.company_id);
    if (!id) co_return std::unexpected(http::storage_error(id.error()));
    relation.id = *id;
    auto inserted = co_await relations::insert_relation(pool, std::move(relation));
    if (!inserted) co_return std::unexpected(http::storage_error(inserted.error()));
    co_return std::move(*id);
}

awaitable<std::expected<void, http::ApiError>> update_relation(storage::Pool& pool, Relation relation) {
    if (auto valid = rules::validate_relation(relation); !valid)
        co_return std::unexpected(http::validation_error(std::string(valid.error())));
    std::string id = relation.id;
    auto changed = co_await relations::update_relation_row(pool, std::move(relation));
    if (!changed) co_return std::unexpected(http::storage_error(changed.error()));
    if (!*changed) co_return std::unexpected(http::not_found(std::string(entity), std::move(id)));
    co_return std::expected<void, http::ApiError>{};
}

awaitable<std::expected<relations::RelationDelete, http::ApiError>> delete_relation(storage::Pool& pool, std::string company_id,
                                                                            std::string id) {
    auto done = co_await relations::delete_relation_unless_used(pool, std::move(company_id), std::move(id));
    if (!done) co_return std::unexpected(http::storage_error(done.error()));
    co_return *done;
}

}  // namespace quorvane::relations
