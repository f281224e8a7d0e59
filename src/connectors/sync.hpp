#pragma once
// One synchronisation run of one integration: ask the provider what is new, book
// every usable record through the integration area's imports, report the counts.
// The engine writes no run record (sync_and_record does, service.hpp) and logs
// nothing; its only writes are the imports'.
//
//   QV_CO_TRY(auto loaded, co_await load_integration(state, company, id));
//   QV_CO_TRY(auto outcome, co_await run_connector_sync(loaded));   // outcome.note: "2 orders"
//
// A record the imports refuse (a price that does not read, ...) is skipped with
// its reason in the note, so that one bad order never blocks the ones after it; a
// failure of the provider or of the database ends the run.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/api_error.hpp"
#include "http/app_state.hpp"
#include "outgoing/http_client.hpp"

namespace quorvane::connectors {

// The input of a run and of the connection test.
struct LoadedIntegration {
    std::string provider;
    std::string company_id;
    std::string id;
    std::optional<std::string> last_cursor;
    nlohmann::json config;       // `config_json` parsed; {} when it does not parse
    nlohmann::json credentials;  // the revealed credentials parsed; {} when absent or not JSON
    const http::AppState* state = nullptr;
};

// A member of the configuration or credentials when it is a JSON string, else "".
std::string config_text(const LoadedIntegration& integration, std::string_view name);
std::string credential_text(const LoadedIntegration& integration, std::string_view name);

// The company's integration with its configuration and revealed credentials.
// NotFound "Integration"; "error.connector.not_implemented" for a provider text
// that is none of the five; "error.connector.unreachable" for stored credentials
// that the installation key does not open. `active` is not looked at.
boost::asio::awaitable<http::ApiResult<LoadedIntegration>> load_integration(const http::AppState& state,
                                                                            std::string company_id,
                                                                            std::string integration_id);

// The result of a successful run.
struct SyncOutcome {
    std::uint32_t processed = 0;
    std::uint32_t skipped = 0;
    std::string note;
    // Where the next run asks from; none keeps the stored cursor.
    std::optional<std::string> cursor;
};

// Dispatches on the provider text; "error.connector.not_implemented" for any
// other, before a request is made.
boost::asio::awaitable<http::ApiResult<SyncOutcome>> run_connector_sync(const LoadedIntegration& integration);

// One GET to a provider: its address and authentication headers.
struct ProviderRequest {
    std::string url;
    outgoing::HttpHeaders headers;
};

// The provider's answer as JSON. "error.connector.unreachable" when no answer
// came (or the credentials would go over plain http off this machine),
// "error.connector.test_failed" for a status outside 200..299,
// "error.connector.bad_response" for a body that broke off or is not JSON.
boost::asio::awaitable<http::ApiResult<nlohmann::json>> provider_get(const LoadedIntegration& integration,
                                                                     ProviderRequest request);
// The same request with only its status looked at (the connection test).
boost::asio::awaitable<http::ApiResult<void>> provider_check(const LoadedIntegration& integration,
                                                             ProviderRequest request);

// "error.connector.base_url_required" when the shop address is blank.
http::ApiResult<std::string> shop_base_url(const LoadedIntegration& integration);

// The counts of a run, and the reasons of the records it skipped for a refusal.
class RunTally {
public:
    void processed() { ++processed_; }
    // Passed over for want of data (no id, no lines, no invoice).
    void skipped() { ++skipped_; }
    // Refused: `reference` names the record, `reason` says why.
    void refused(std::string_view reference, std::string_view reason);

    // "{processed} {what}", then the refusals: "; overgeslagen: ref (reason), ...".
    SyncOutcome outcome(std::string_view what, std::optional<std::string> cursor) const;

private:
    std::uint32_t processed_ = 0;
    std::uint32_t skipped_ = 0;
    std::vector<std::string> refusals_;
};

// Whether an import error is the record's own (a refusal of its data) rather
// than a failure that must end the run.
bool is_record_refusal(const http::ApiError& error);

// The note a failed run is recorded with: the key of a Validation error (with
// the reason it carries, if any), else the diagnostic text.
std::string failure_note(const http::ApiError& error);

}  // namespace quorvane::connectors
