#pragma once
// What other areas ask of the connectors: a company's configured integrations,
// one recorded synchronisation run, and the integrations whose scheduled run is
// due.
//
//   for (const auto& due : co_await connectors::due_integrations(state)) ...
//   auto result = co_await connectors::sync_and_record(state, due.company_id, due.id);
#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "connectors/integration_rows.hpp"
#include "connectors/sync.hpp"
#include "http/api_error.hpp"
#include "http/app_state.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::storage {
class Pool;
}

namespace quorvane::connectors {

// The company's integrations, newest created first.
boost::asio::awaitable<http::ApiResult<std::vector<Integration>>> company_integrations(storage::Pool& pool,
                                                                                       std::string company_id);

// Loads the integration, runs it and records the run (the integration's last-run
// columns and one `integration_runs` row), also when loading or the run failed;
// gives what the run gave. Runs of one integration take turns, so a manual and a
// scheduled run never book one order twice. A recording that fails is logged at
// ERROR and answered as a storage error.
boost::asio::awaitable<http::ApiResult<SyncOutcome>> sync_and_record(const http::AppState& state,
                                                                     std::string company_id,
                                                                     std::string integration_id);

// The integrations of every company whose scheduled run is due now.
boost::asio::awaitable<storage::Result<std::vector<DueIntegration>>> due_integrations(const http::AppState& state);

// The stored credentials of every integration that are in the protected form
// ("enc:..."), for start-up's check that the key in use opens them.
storage::Result<std::vector<std::string>> protected_credentials(storage::Connection& conn);

}  // namespace quorvane::connectors
