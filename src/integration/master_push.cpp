#include "integration/master_push.hpp"

#include "catalog/service.hpp"
#include "common/dates.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "integration/mapped_entity.hpp"
#include "integration/push_rules.hpp"
#include "integration/view_rules.hpp"
#include "references/service.hpp"
#include "relations/service.hpp"
#include "storage/operations.hpp"

namespace quorvane::integration {
namespace {

namespace asio = boost::asio;

using http::ApiResult;
using storage::Connection;

// Creates the entity of a new reference together with its mapping, in one
// transaction: the mapped id when the reference is known, else the new one.
asio::awaitable<ApiResult<Mapped>> claim_or_create(const http::AppState& state, const std::string& company_id,
                                                   std::string_view entity_type, const std::string& reference,
                                                   const EntityMaker& create) {
    co_return co_await state.pool->transaction(
        [&](Connection& conn) { return mapped_entity_in(conn, company_id, entity_type, reference, create); });
}

ApiResult<std::string> required(std::string_view given) {
    auto reference = pushed_reference(given);
    if (!reference) return std::unexpected(http::validation_error(std::string(reference.error())));
    return std::move(*reference);
}

}  // namespace

asio::awaitable<ApiResult<nlohmann::json>> push_relation(const http::AppState& state, std::string company_id,
                                                         records::RelationBody body) {
    QV_CO_TRY(const auto reference, required(body.external_ref));
    if (is_blank(body.name)) co_return std::unexpected(http::validation_error("error.integration.name_required"));
    const EntityMaker create = [&](Connection& conn) {
        return relations::create_relation(conn, relation_from_body(company_id, "", body));
    };
    QV_CO_TRY(const auto upserted,
              co_await claim_or_create(state, company_id, references::entity_types::relation, reference, create));
    if (!upserted.created)
        QV_CO_CHECK(co_await storage::transaction(*state.pool, relations::update_relation,
                                                  relation_from_body(company_id, upserted.id, body)));
    co_return upsert_json(upserted.created, reference, upserted.id);
}

asio::awaitable<ApiResult<nlohmann::json>> push_catalog_item(const http::AppState& state, std::string company_id,
                                                             records::CatalogBody body) {
    QV_CO_TRY(const auto reference, required(body.external_ref));
    if (is_blank(body.description))
        co_return std::unexpected(http::validation_error("error.catalog.description_required"));
    const EntityMaker create = [&](Connection& conn) {
        return catalog::create_catalog_item(conn, catalog_item_from_body(company_id, "", body));
    };
    QV_CO_TRY(const auto upserted,
              co_await claim_or_create(state, company_id, references::entity_types::catalog, reference, create));
    if (!upserted.created)
        QV_CO_CHECK(co_await storage::transaction(*state.pool, catalog::update_catalog_item,
                                                  catalog_item_from_body(company_id, upserted.id, body)));
    co_return upsert_json(upserted.created, reference, upserted.id);
}

}  // namespace quorvane::integration
