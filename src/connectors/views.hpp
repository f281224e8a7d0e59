#pragma once
// What the connectors API shows of an integration and its runs, and the rule by
// which sent credentials are protected before they are stored.
//
//   QV_TRY(auto protected_text, encrypt_credentials(state, body.credentials));  // none: store nothing
//   http::json_text_ok(integration_text(integration));
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "connectors/integration_rows.hpp"
#include "http/api_error.hpp"
#include "http/app_state.hpp"

namespace quorvane::connectors {

// The whole credentials object as one protected text, when it is an object with
// at least one string member that is not blank; none otherwise.
http::ApiResult<std::optional<std::string>> encrypt_credentials(const http::AppState& state,
                                                                const nlohmann::json& credentials);

// Compact JSON text of a sent `config` (null gives "null").
std::string config_text_of(const nlohmann::json& config);

// The API view: never the credentials, the cursor, the company or the creation time.
std::string integration_text(const Integration& integration);

// One run of the history.
std::string integration_run_text(const IntegrationRun& run);

}  // namespace quorvane::connectors
