/*
 * Runs one integration's synchronisation and records how it went, and lists the integrations a
 * company has or whose run is due. sync_and_record takes the integration's turn, loads and runs
 * it, turns either result into a RunRecord and stores that before it answers. The turn is held
 * until the function ends, so the next run starts only after this one is recorded.
 */
#include "connectors/service.hpp"

#include <fmt/chrono.h>

#include <chrono>

#include "common/dates.hpp"
#include "common/ids.hpp"
#include "common/log.hpp"
#include "common/try.hpp"
#include "connectors/integration_store.hpp"
#include "storage/operations.hpp"

namespace quorvane::connectors {
namespace {

namespace asio = boost::asio;

constexpr std::string_view target = "quorvane_api::connectors";

// A failed run gets the error's note but no counts or cursor; those fields keep their defaults.
RunRecord run_record(const std::string& company_id, const std::string& integration_id, std::string started_at,
                     const http::ApiResult<SyncOutcome>& result) {
    RunRecord run{.company_id = company_id,
                  .id = new_uuid_hyphenated(),
                  .integration_id = integration_id,
                  .started_at = std::move(started_at),
                  .finished_at = now_time_text()};
    if (result) {
        run.status = "ok";
        run.processed = result->processed;
        run.skipped = result->skipped;
        run.note = result->note;
        run.cursor = result->cursor;
    } else {
        run.status = "error";
        run.note = failure_note(result.error());
    }
    return run;
}

// Gives a loading error back as the run's result, so that sync_and_record can record it like a
// failure of the run itself.
asio::awaitable<http::ApiResult<SyncOutcome>> load_and_run(const http::AppState& state, const std::string& company_id,
                                                           const std::string& integration_id) {
    auto loaded = co_await load_integration(state, company_id, integration_id);
    if (!loaded) co_return std::unexpected(std::move(loaded.error()));
    co_return co_await run_connector_sync(*loaded);
}

}  // namespace

asio::awaitable<http::ApiResult<std::vector<Integration>>> company_integrations(storage::Pool& pool,
                                                                                std::string company_id) {
    QV_CO_TRY(auto integrations, co_await storage::read(pool, list_integrations, std::move(company_id)));
    co_return std::move(integrations);
}

asio::awaitable<http::ApiResult<SyncOutcome>> sync_and_record(const http::AppState& state, std::string company_id,
                                                              std::string integration_id) {
    // The line break keeps the two ids apart in the key: without it "ab" and "c" would share a
    // turn with "a" and "bc".
    auto turn = co_await state.run_turns->take("connector:" + company_id + "\n" + integration_id);
    // Taken after the turn, so time spent waiting for another run is not counted.
    std::string started_at = now_time_text();
    auto result = co_await load_and_run(state, company_id, integration_id);
    auto run = run_record(company_id, integration_id, std::move(started_at), result);
    auto recorded = co_await record_integration_run(*state.pool, std::move(run));
    if (!recorded) {
        log::error(target, "synchronisatie {}/{} niet vastgelegd: {}", company_id, integration_id,
                   recorded.error().message);
        // A run that succeeded but could not be recorded is answered as an error too. The error is
        // marked as logged because the line above has just done so.
        co_return std::unexpected(http::already_logged(http::storage_error(recorded.error())));
    }
    co_return result;
}

asio::awaitable<storage::Result<std::vector<DueIntegration>>> due_integrations(const http::AppState& state) {
    // Cut to whole seconds because fmt's %S would otherwise print a fraction as well. The clock is
    // formatted without a zone conversion, so the text is in UTC.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    co_return co_await due_integrations(*state.pool, fmt::format("{:%Y-%m-%d %H:%M:%S}", now));
}

}  // namespace quorvane::connectors
