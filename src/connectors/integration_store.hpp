#pragma once
// Configured connections to outside systems (table `integrations`) and the log of
// their synchronisation runs (table `integration_runs`). The protected credentials
// are not part of the record; whoever needs them reads them with
// get_integration_credentials.
//
//   QV_CO_TRY(auto integration, co_await storage::read(pool, get_integration, company, id));  // none: no such one
//   QV_CO_CHECK(co_await record_integration_run(pool, run));                   // last-run columns + run row
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/integration_rows.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"
#include "storage/pool.hpp"

namespace quorvane::connectors {

// The company's integration of that id, or none (another company's id gives none).
storage::Result<std::optional<Integration>> get_integration(storage::Connection& conn, std::string_view company_id,
                                                            std::string_view integration_id);

// The company's integrations, newest created first.
storage::Result<std::vector<Integration>> list_integrations(storage::Connection& conn, std::string_view company_id);

// A new row; its four last-run columns stay NULL. `credentials_enc` is already
// protected (or none).
struct NewIntegration {
    std::string company_id;
    std::string id;
    std::string provider;
    std::string name;
    std::string config_json;
    std::optional<std::string> credentials_enc;
    bool active = true;
    std::int64_t sync_interval_minutes = 0;
    std::string created_at;
};
boost::asio::awaitable<storage::Result<void>> insert_integration(storage::Pool& pool, NewIntegration integration);

// The settings an update replaces whole.
struct IntegrationSettings {
    std::string name;
    std::string config_json;
    bool active = true;
    std::int64_t sync_interval_minutes = 0;
};
// True when the company had the row.
boost::asio::awaitable<storage::Result<bool>> update_integration_settings(storage::Pool& pool, std::string company_id,
                                                                          std::string integration_id,
                                                                          IntegrationSettings settings);
boost::asio::awaitable<storage::Result<void>> update_integration_credentials(storage::Pool& pool,
                                                                             std::string company_id,
                                                                             std::string integration_id,
                                                                             std::string credentials_enc);
// True when a row was removed. The integration's runs stay.
boost::asio::awaitable<storage::Result<bool>> delete_integration(storage::Pool& pool, std::string company_id,
                                                                 std::string integration_id);

// The stored `credentials_enc` text as it is; none for NULL or no row.
boost::asio::awaitable<storage::Result<std::optional<std::string>>> get_integration_credentials(
    storage::Pool& pool, std::string company_id, std::string integration_id);

// One finished synchronisation run, as the recording writes it.
struct RunRecord {
    std::string company_id;
    std::string id;  // of the run
    std::string integration_id;
    std::string started_at;
    std::string finished_at;
    std::string status{};  // "ok" or "error"
    std::int64_t processed = 0;
    std::int64_t skipped = 0;
    std::optional<std::string> note{};
    // The integration's new position; none keeps the stored `last_cursor`.
    std::optional<std::string> cursor{};
};
// Sets the integration's last-run columns (`last_sync_at` = `finished_at`; no
// change when the row is gone) and adds the run row, in one transaction.
boost::asio::awaitable<storage::Result<void>> record_integration_run(storage::Pool& pool, RunRecord run);

// The integration's latest `limit` runs, newest start first; the integration
// itself is not looked up (a deleted one still has its runs).
boost::asio::awaitable<storage::Result<std::vector<IntegrationRun>>> list_integration_runs(storage::Pool& pool,
                                                                                           std::string company_id,
                                                                                           std::string integration_id,
                                                                                           std::int64_t limit);

// Across all companies: active, a positive interval, and never run or its last run
// ended at least that many minutes before `now` ("YYYY-MM-DD HH:MM:SS", UTC).
boost::asio::awaitable<storage::Result<std::vector<DueIntegration>>> due_integrations(storage::Pool& pool,
                                                                                      std::string now);

}  // namespace quorvane::connectors
