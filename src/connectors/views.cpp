/*
 * Builds the JSON texts the API shows for an integration and its runs, and decides whether sent
 * credentials hold anything to store. Credentials pass a check for usable text, are written out
 * whole as one JSON text and are then sealed with the key from the application state. The
 * functions keep no state between calls, so they need no particular order.
 */
#include "connectors/views.hpp"

#include "auth/secret.hpp"
#include "common/white_space.hpp"
#include "connectors/catalog_rules.hpp"
#include "records/record_text_writer.hpp"

namespace quorvane::connectors {
namespace {

// Looks at the top-level members only: {"key": " ", "port": 5} has no usable text, and neither has
// a text inside a nested object.
bool has_non_blank_text(const nlohmann::json& object) {
    for (const auto& [name, value] : object.items())
        if (value.is_string() && !is_blank(value.get<std::string>())) return true;
    return false;
}

}  // namespace

http::ApiResult<std::optional<std::string>> encrypt_credentials(const http::AppState& state,
                                                                const nlohmann::json& credentials) {
    // The object check comes first because items() walks arrays too. None is a success here,
    // unlike the error below.
    if (!credentials.is_object() || !has_non_blank_text(credentials)) return std::nullopt;
    auto sealed = auth::encrypt_secret(state.secret_key, records::to_json_text(credentials));
    if (!sealed) return std::unexpected(http::internal_error(sealed.error().message));
    return std::optional<std::string>(std::move(*sealed));
}

std::string config_text_of(const nlohmann::json& config) { return records::to_json_text(config); }

std::string integration_text(const Integration& integration) {
    // The stored config is the client's own JSON; it is read back and written
    // as a value, {} when it does not parse.
    auto config = nlohmann::json::parse(integration.config_json, nullptr, false);
    // Only text that fails to parse is replaced; a stored "null" parses and is shown as null.
    if (config.is_discarded()) config = nlohmann::json::object();
    const auto descriptor = connector_by_kind(integration.provider);
    // Names and values alternate, so each pair must stay together.
    return records::object_text("active", integration.active, "config", config, "id", integration.id, "last_note",
                                integration.last_note, "last_status", integration.last_status, "last_sync_at",
                                integration.last_sync_at, "name", integration.name, "provider", integration.provider,
                                "provider_label", descriptor ? descriptor->label_key : std::string_view(),
                                "sync_interval_minutes", integration.sync_interval_minutes);
}

std::string integration_run_text(const IntegrationRun& run) {
    return records::object_text("finished_at", run.finished_at, "note", run.note, "processed", run.processed, "skipped",
                                run.skipped, "started_at", run.started_at, "status", run.status);
}

}  // namespace quorvane::connectors
