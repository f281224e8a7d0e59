/*
 * Writes pushed relations and catalog items, keyed by the sender's reference. Both pushes check
 * their input first, then hand upsert_pushed a make function that builds the record for a given
 * id, along with the create and update functions for that kind. upsert_pushed lets claim_or_create
 * settle whether the reference is known, and only for a known one goes on to overwrite the record.
 * The reply is built from the id and the created flag that came back.
 */
#include "integration/master_push.hpp"

#include "catalog/service.hpp"
#include "common/dates.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "integration/mapped_entity.hpp"
#include "integration/push_rules.hpp"
#include "integration/view_rules.hpp"
#include "records/error_catalogue.hpp"
#include "records/record_text_writer.hpp"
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
    // The job holds references into the frames of the awaiting coroutines, which stay suspended
    // until the transaction has answered.
    co_return co_await state.pool->transaction(
        [&](Connection& conn) { return mapped_entity_in(conn, company_id, entity_type, reference, create); });
}

// Turns the error key of a refused reference into a validation error, so that both pushes can
// leave through QV_CO_TRY.
ApiResult<std::string> required(std::string_view given) {
    auto reference = pushed_reference(given);
    if (!reference) return std::unexpected(http::validation_error(std::string(reference.error())));
    return std::move(*reference);
}

// A push of master data under `reference`: `make(id)` is the record it pushes (id
// "" for a new one). A new reference gets a new record by `create`, mapped in the
// same transaction; a known one has its record overwritten by `update`.
template <typename Make, typename Create, typename Update>
asio::awaitable<ApiResult<records::ObjectText>> upsert_pushed(const http::AppState& state,
                                                              const std::string& company_id,
                                                              std::string_view entity_type,
                                                              const std::string& reference, Make make, Create create,
                                                              Update update) {
    // The record with the empty id is built inside the maker, so it comes into being only when no
    // mapping was found.
    const EntityMaker maker = [&](Connection& conn) -> ApiResult<std::string> { return create(conn, make("")); };
    QV_CO_TRY(const auto upserted, co_await claim_or_create(state, company_id, entity_type, reference, maker));
    // A new record already holds the pushed data and needs no update. For a known one the update
    // is a second transaction, after the lookup's has ended, and make is called with the mapped id
    // so that the existing record is the one overwritten.
    if (!upserted.created) QV_CO_CHECK(co_await storage::transaction(*state.pool, update, make(upserted.id)));
    co_return upsert_text(upserted.created, reference, upserted.id);
}

}  // namespace

asio::awaitable<ApiResult<records::ObjectText>> push_relation(const http::AppState& state, std::string company_id,
                                                              records::RelationBody body) {
    QV_CO_TRY(const auto reference, required(body.external_ref));
    // Checked after the reference, so a push lacking both is answered with the reference's error;
    // either refusal comes before a transaction is opened.
    if (is_blank(body.name))
        co_return std::unexpected(http::validation_error(records::error_keys::integration_name_required));
    // Captures body by reference, so body must stay intact until the upsert has finished: it is
    // read for a create or an update alike.
    const auto make = [&](std::string id) { return relation_from_body(company_id, std::move(id), body); };
    co_return co_await upsert_pushed(state, company_id, references::entity_types::relation, reference, make,
                                     relations::create_relation, relations::update_relation);
}

asio::awaitable<ApiResult<records::ObjectText>> push_catalog_item(const http::AppState& state, std::string company_id,
                                                                  records::CatalogBody body) {
    QV_CO_TRY(const auto reference, required(body.external_ref));
    if (is_blank(body.description))
        co_return std::unexpected(http::validation_error(records::error_keys::catalog_description_required));
    const auto make = [&](std::string id) { return catalog_item_from_body(company_id, std::move(id), body); };
    co_return co_await upsert_pushed(state, company_id, references::entity_types::catalog, reference, make,
                                     catalog::create_catalog_item, catalog::update_catalog_item);
}

}  // namespace quorvane::integration
