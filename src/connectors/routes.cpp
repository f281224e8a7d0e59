/*
 * Answers the administrators' HTTP calls on a company's integrations and binds each handler to its
 * path. Apart from the catalogue, each handler takes the company from the query or the body, with
 * a default as fallback, passes it on with the path's id where there is one, and writes the result
 * as JSON. Errors leave a handler at the first step that fails, so the order of its steps decides
 * which error the caller sees.
 */
#include "connectors/routes.hpp"

#include "common/dates.hpp"
#include "common/ids.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "connectors/catalog_rules.hpp"
#include "connectors/connection_test.hpp"
#include "connectors/integration_store.hpp"
#include "connectors/service.hpp"
#include "connectors/views.hpp"
#include "http/extract.hpp"
#include "records/error_catalogue.hpp"
#include "records/payment_records.hpp"
#include "records/query_records.hpp"
#include "records/record_text_writer.hpp"
#include "storage/operations.hpp"

namespace quorvane::connectors {
namespace {

namespace asio = boost::asio;

using records::CompanyQuery;
using records::SaveBody;
using Answer = asio::awaitable<http::ApiResult<http::Reply>>;

// Upper bound for the run history in one answer; list_runs passes it to the store, and the caller
// cannot change it.
constexpr std::int64_t run_history_size = 50;

std::string id_of(const http::Request& req) { return std::string(req.param("id")); }

Answer integration_catalog(const http::AppState&, http::Request&) {
    co_return http::json_text_ok(records::ObjectText().add_text("items", connector_catalog_text()).finish());
}

Answer list_company_integrations(const http::AppState& state, http::Request&, CompanyQuery query) {
    QV_CO_TRY(const auto rows,
              co_await storage::read(*state.pool, list_integrations, http::company_or_default(query.company_id)));
    co_return http::json_text_ok(
        records::ObjectText().add_text("items", records::array_text(rows, integration_text)).finish());
}

// The trimmed name, or "error.connector.name_required".
http::ApiResult<std::string> required_name(const SaveBody& body) {
    // The view points into `given`, which must outlive it (value_or gives a temporary).
    const std::string given = body.name.value_or("");
    const auto name = trim_white_space(given);
    if (name.empty()) return std::unexpected(http::validation_error(records::error_keys::connector_name_required));
    // Copied because the trimmed view would dangle once `given` is gone.
    return std::string(name);
}

// Tells two refusals apart: a kind the catalogue does not list is unknown, while a listed one is
// unavailable if it is marked coming_soon or parse_provider has no value for it. The catalogue may
// therefore show connectors that cannot be created yet.
http::ApiResult<void> implemented_kind(const std::string& provider) {
    const auto descriptor = connector_by_kind(provider);
    if (!descriptor) return std::unexpected(http::validation_error(records::error_keys::connector_unknown));
    if (descriptor->status == records::Status::coming_soon || !parse_provider(provider))
        return std::unexpected(http::validation_error(records::error_keys::connector_unavailable));
    return {};
}

// Provider, name and credentials are checked in that order before the insert, so a refused request
// stores nothing. An absent provider becomes an empty text and goes through the same check as any
// other kind.
Answer create_integration(const http::AppState& state, http::Request&, SaveBody body) {
    const std::string provider = body.provider.value_or("");
    QV_CO_CHECK(implemented_kind(provider));
    QV_CO_TRY(auto name, required_name(body));
    QV_CO_TRY(auto credentials, encrypt_credentials(state, body.credentials));
    // The settings are stored without contacting the provider; whether they work is for the
    // separate test call to find out. A negative interval is raised to 0, so -15 is stored as 0
    // and 15 stays 15.
    NewIntegration row{.company_id = http::company_or_default(body.company_id),
                       .id = new_uuid_hyphenated(),
                       .provider = provider,
                       .name = std::move(name),
                       .config_json = config_text_of(body.config),
                       .credentials_enc = std::move(credentials),
                       .active = body.active,
                       .sync_interval_minutes = std::max<std::int64_t>(body.sync_interval_minutes, 0),
                       .created_at = now_time_text()};
    // Copied before the row is moved into the insert, because the reply needs the id afterwards.
    const std::string id = row.id;
    QV_CO_CHECK(co_await insert_integration(*state.pool, std::move(row)));
    co_return http::write_reply(id, "created");
}

Answer show_integration(const http::AppState& state, http::Request& req, CompanyQuery query) {
    QV_CO_TRY(const auto row, co_await storage::read(*state.pool, get_integration,
                                                     http::company_or_default(query.company_id), id_of(req)));
    // The lookup is by company and id together, so an id belonging to another company is answered
    // as not found, like one that does not exist.
    if (!row) co_return std::unexpected(http::not_found("Integration", id_of(req)));
    co_return http::json_text_ok(integration_text(*row));
}

// Changes name, configuration, active flag and interval. The provider in the body is not looked
// at: an integration keeps the kind it was created with.
Answer update_integration(const http::AppState& state, http::Request& req, SaveBody body) {
    const std::string company = http::company_or_default(body.company_id);
    QV_CO_TRY(auto name, required_name(body));
    // These settings are written as a whole, so the caller must send the full set and not just the
    // changed fields. The interval is held at 0 or above, as on creation.
    IntegrationSettings settings{.name = std::move(name),
                                 .config_json = config_text_of(body.config),
                                 .active = body.active,
                                 .sync_interval_minutes = std::max<std::int64_t>(body.sync_interval_minutes, 0)};
    QV_CO_TRY(const bool found,
              co_await update_integration_settings(*state.pool, company, id_of(req), std::move(settings)));
    if (!found) co_return std::unexpected(http::not_found("Integration", id_of(req)));
    QV_CO_TRY(auto credentials, encrypt_credentials(state, body.credentials));
    // When encrypt_credentials gives none, the stored credentials stay as they are, so settings
    // can be saved without entering the secrets again.
    if (credentials)
        QV_CO_CHECK(co_await update_integration_credentials(*state.pool, company, id_of(req), std::move(*credentials)));
    co_return http::write_reply(id_of(req), "updated");
}

Answer remove_integration(const http::AppState& state, http::Request& req, CompanyQuery query) {
    // `removed` tells whether a row was there, so deleting the same integration a second time
    // answers not found instead of "deleted".
    QV_CO_TRY(const bool removed,
              co_await delete_integration(*state.pool, http::company_or_default(query.company_id), id_of(req)));
    if (!removed) co_return std::unexpected(http::not_found("Integration", id_of(req)));
    co_return http::json_text_ok(records::object_text("status", "deleted"));
}

// A success reply means that both steps passed: the integration could be loaded and
// test_connection accepted it. A failure of either is the answer itself. No run is recorded here,
// unlike with a synchronisation.
Answer test_integration(const http::AppState& state, http::Request& req, CompanyQuery query) {
    QV_CO_TRY(const auto loaded,
              co_await load_integration(state, http::company_or_default(query.company_id), id_of(req)));
    QV_CO_CHECK(co_await test_connection(loaded));
    co_return http::json_text_ok(records::object_text("status", "ok"));
}

// The request waits for the whole run, including its turn if another run of the same integration
// is busy. A failed run is answered with its error, although it has been recorded by then and can
// be found in the run history.
Answer sync_integration(const http::AppState& state, http::Request& req, CompanyQuery query) {
    QV_CO_TRY(const auto outcome,
              co_await sync_and_record(state, http::company_or_default(query.company_id), id_of(req)));
    co_return http::json_text_ok(records::object_text("note", outcome.note, "processed", outcome.processed, "skipped",
                                                      outcome.skipped, "status", "synced"));
}

Answer list_runs(const http::AppState& state, http::Request& req, CompanyQuery query) {
    // The integration is not looked up first, so this handler does not itself answer not found for
    // an unknown id, as show_integration does.
    QV_CO_TRY(const auto runs, co_await list_integration_runs(*state.pool, http::company_or_default(query.company_id),
                                                              id_of(req), run_history_size));
    co_return http::json_text_ok(
        records::ObjectText().add_text("items", records::array_text(runs, integration_run_text)).finish());
}

}  // namespace

http::Router routes() {
    using enum http::Caller;
    http::Router router;
    router.get("/api/v1/integrations", administrator, http::with_query<CompanyQuery>(list_company_integrations));
    router.post("/api/v1/integrations", administrator, http::with_body<SaveBody>(create_integration));
    // "catalog" stands where the other paths have an id. The two cannot be confused for
    // integrations created here, since their ids are hyphenated UUIDs.
    router.get("/api/v1/integrations/catalog", administrator, http::answer(integration_catalog));
    router.get("/api/v1/integrations/:id", administrator, http::with_query<CompanyQuery>(show_integration));
    router.put("/api/v1/integrations/:id", administrator, http::with_body<SaveBody>(update_integration));
    router.del("/api/v1/integrations/:id", administrator, http::with_query<CompanyQuery>(remove_integration));
    router.post("/api/v1/integrations/:id/test", administrator, http::with_query<CompanyQuery>(test_integration));
    router.post("/api/v1/integrations/:id/sync", administrator, http::with_query<CompanyQuery>(sync_integration));
    router.get("/api/v1/integrations/:id/runs", administrator, http::with_query<CompanyQuery>(list_runs));
    return router;
}

}  // namespace quorvane::connectors
