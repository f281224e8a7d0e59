/*
 * Reads and writes integrations and their runs in SQLite through column descriptions that tie each
 * record member to its column. Select lists and inserts are generated from those descriptions,
 * while the updates and the delete are written out by hand and need separate care when a column
 * changes. Functions taking a Connection run inside a read or transaction the caller has opened;
 * those taking a Pool open their own. Recording a run touches both tables, and the due query later
 * reads the `last_sync_at` that the recording wrote.
 */
#include "connectors/integration_store.hpp"

#include <fmt/format.h>

#include "common/try.hpp"
#include "connectors/service.hpp"
#include "storage/pool.hpp"
#include "storage/stored_record.hpp"

// A row of `integrations` as the record reads it: without its company and
// credentials.
template <>
struct quorvane::storage::Stored<quorvane::connectors::Integration> {
    using T = connectors::Integration;
    static constexpr std::string_view table = "integrations";
    static constexpr std::size_t keys = 1;
    // The SELECT lists of get_integration and list_integrations come from this tuple, so a member
    // added to the record is not loaded until it has a column here.
    static constexpr auto columns = std::tuple{
        column("id", &T::id),
        column("provider", &T::provider),
        column("name", &T::name),
        column("config_json", &T::config_json),
        column("active", &T::active),
        column("sync_interval_minutes", &T::sync_interval_minutes),
        column("last_cursor", &T::last_cursor),
        column("last_sync_at", &T::last_sync_at),
        column("last_status", &T::last_status),
        column("last_note", &T::last_note),
        column("created_at", &T::created_at),
    };
};

// A new row of `integrations`; its four last-run columns stay NULL.
template <>
struct quorvane::storage::Stored<quorvane::connectors::NewIntegration> {
    using T = connectors::NewIntegration;
    static constexpr std::string_view table = "integrations";
    static constexpr std::size_t keys = 2;
    // insert_sql and params_of both work from this tuple, which keeps column names and bound
    // values in the same order.
    static constexpr auto columns = std::tuple{
        column("company_id", &T::company_id),   column("id", &T::id),
        column("provider", &T::provider),       column("name", &T::name),
        column("config_json", &T::config_json), column("credentials_enc", &T::credentials_enc),
        column("active", &T::active),           column("sync_interval_minutes", &T::sync_interval_minutes),
        column("created_at", &T::created_at),
    };
};

// A row of `integration_runs` as the history shows it, after its keys (company_id,
// id, integration_id).
template <>
struct quorvane::storage::Stored<quorvane::connectors::IntegrationRun> {
    using T = connectors::IntegrationRun;
    static constexpr std::string_view table = "integration_runs";
    static constexpr std::size_t keys = 0;
    // The three key columns are absent because IntegrationRun has no members for them;
    // record_integration_run puts them in front when it inserts.
    static constexpr auto columns = std::tuple{
        column("started_at", &T::started_at), column("finished_at", &T::finished_at), column("status", &T::status),
        column("processed", &T::processed),   column("skipped", &T::skipped),         column("note", &T::note),
    };
};

template <>
struct quorvane::storage::Stored<quorvane::connectors::DueIntegration> {
    using T = connectors::DueIntegration;
    static constexpr std::string_view table = "integrations";
    static constexpr std::size_t keys = 2;
    // Includes the company, unlike the Integration record, because the due query crosses companies
    // and its caller must know whose row it got.
    static constexpr auto columns =
        std::tuple{column("company_id", &T::company_id), column("id", &T::id), column("provider", &T::provider)};
};

namespace quorvane::connectors {
namespace {

using storage::Result;

}  // namespace

Result<std::optional<Integration>> get_integration(storage::Connection& conn, std::string_view company_id,
                                                   std::string_view integration_id) {
    // Formatted once, on the first call. Fixed column names alone go into the text; the ids are
    // bound as ?1 and ?2.
    static const std::string sql = fmt::format("SELECT {} FROM integrations WHERE company_id = ?1 AND id = ?2",
                                               storage::column_list<Integration>());
    return storage::read_row<Integration>(conn, sql, {company_id, integration_id});
}

Result<std::vector<Integration>> list_integrations(storage::Connection& conn, std::string_view company_id) {
    // Rows with an equal `created_at` come in no defined order, as there is no second sort column.
    static const std::string sql =
        fmt::format("SELECT {} FROM integrations WHERE company_id = ?1 ORDER BY created_at DESC",
                    storage::column_list<Integration>());
    return storage::read_rows<Integration>(conn, sql, {company_id});
}

boost::asio::awaitable<Result<void>> insert_integration(storage::Pool& pool, NewIntegration row) {
    static const std::string insert = storage::insert_sql<NewIntegration>();
    // The lambda may capture by reference because `row` was taken by value and lives in the
    // coroutine frame until the awaited transaction ends. The other coroutines in this store take
    // their strings by value for the same reason.
    co_return co_await pool.transaction([&](storage::Connection& conn) -> Result<void> {
        QV_CHECK(conn.execute(insert, storage::params_of(row)));
        return {};
    });
}

boost::asio::awaitable<Result<bool>> update_integration_settings(storage::Pool& pool, std::string company_id,
                                                                 std::string integration_id,
                                                                 IntegrationSettings settings) {
    co_return co_await pool.transaction([&](storage::Connection& conn) -> Result<bool> {
        // The placeholders are numbered, so the values must be listed as ids first and settings
        // after, although the SET clause stands before the WHERE in the text.
        QV_TRY(const auto changed, conn.execute("UPDATE integrations SET name = ?3, config_json = ?4, active = ?5, "
                                                "sync_interval_minutes = ?6 WHERE company_id = ?1 AND id = ?2",
                                                {company_id, integration_id, settings.name, settings.config_json,
                                                 settings.active, settings.sync_interval_minutes}));
        // SQLite counts a matched row even if the new values equal the old ones, so saving
        // unchanged settings still gives true.
        return changed > 0;
    });
}

boost::asio::awaitable<Result<void>> update_integration_credentials(storage::Pool& pool, std::string company_id,
                                                                    std::string integration_id,
                                                                    std::string credentials_enc) {
    co_return co_await pool.transaction([&](storage::Connection& conn) -> Result<void> {
        // The row count is not looked at: an id the company does not have changes nothing and
        // still ends in success.
        QV_CHECK(conn.execute("UPDATE integrations SET credentials_enc = ?3 WHERE company_id = ?1 AND id = ?2",
                              {company_id, integration_id, credentials_enc}));
        return {};
    });
}

boost::asio::awaitable<Result<bool>> delete_integration(storage::Pool& pool, std::string company_id,
                                                        std::string integration_id) {
    co_return co_await pool.transaction([&](storage::Connection& conn) -> Result<bool> {
        QV_TRY(const auto removed, conn.execute("DELETE FROM integrations WHERE company_id = ?1 AND id = ?2",
                                                {company_id, integration_id}));
        return removed > 0;
    });
}

Result<std::vector<std::string>> protected_credentials(storage::Connection& conn) {
    // Covers all companies. The prefix test keeps a value such as "enc:abc" and drops "abc"; NULL
    // drops out too, since comparing it gives NULL and not true.
    QV_TRY(const auto rows, conn.fetch_all("SELECT credentials_enc FROM integrations "
                                           "WHERE substr(credentials_enc, 1, 4) = 'enc:'"));
    std::vector<std::string> values;
    for (const auto& row : rows)
        if (const auto* text = std::get_if<std::string>(&row.at(0))) values.push_back(*text);
    return values;
}

boost::asio::awaitable<Result<std::optional<std::string>>> get_integration_credentials(storage::Pool& pool,
                                                                                       std::string company_id,
                                                                                       std::string integration_id) {
    co_return co_await pool.read([&](storage::Connection& conn) -> Result<std::optional<std::string>> {
        QV_TRY(auto stored, storage::read_value<std::optional<std::string>>(
                                conn, "SELECT credentials_enc FROM integrations WHERE company_id = ?1 AND id = ?2",
                                {company_id, integration_id}, "integrations", "credentials_enc", integration_id));
        // `stored` is an optional within an optional: the outer one is empty when there is no row,
        // the inner one when the column is NULL. value_or folds both into a single none.
        return stored.value_or(std::nullopt);
    });
}

boost::asio::awaitable<Result<void>> record_integration_run(storage::Pool& pool, RunRecord run) {
    co_return co_await pool.transaction([&](storage::Connection& conn) -> Result<void> {
        // COALESCE keeps the old position when the run brought no cursor: with "a" stored, none
        // leaves "a" and "b" replaces it. The note has no such fallback, so a run without one
        // clears the note of the run before.
        QV_CHECK(conn.execute(
            "UPDATE integrations SET last_cursor = COALESCE(?3, last_cursor), last_status = ?4, last_note = ?5, "
            "last_sync_at = ?6 WHERE company_id = ?1 AND id = ?2",
            {run.company_id, run.integration_id, run.cursor, run.status, run.note, run.finished_at}));
        static const std::string insert = storage::insert_sql<IntegrationRun>({"company_id", "id", "integration_id"});
        // The order must follow the three names given to insert_sql. The run's own id comes second
        // here, whereas the UPDATE above binds the integration's id second.
        storage::Params params{run.company_id, run.id, run.integration_id};
        // Filled by position in the member order of IntegrationRun. Swapping `processed` and
        // `skipped`, or two of the texts, would still compile and store the wrong values.
        storage::append_params(
            params, IntegrationRun{run.started_at, run.finished_at, run.status, run.processed, run.skipped, run.note});
        QV_CHECK(conn.execute(insert, params));
        return {};
    });
}

boost::asio::awaitable<Result<std::vector<IntegrationRun>>> list_integration_runs(storage::Pool& pool,
                                                                                  std::string company_id,
                                                                                  std::string integration_id,
                                                                                  std::int64_t limit) {
    // In SQLite a `limit` of 0 gives no rows and a negative one lifts the bound.
    static const std::string sql = fmt::format(
        "SELECT {} FROM integration_runs WHERE company_id = ?1 AND integration_id = ?2 ORDER BY started_at DESC "
        "LIMIT ?3",
        storage::column_list<IntegrationRun>());
    co_return co_await pool.read([&](storage::Connection& conn) {
        return storage::read_rows<IntegrationRun>(conn, sql, {company_id, integration_id, limit});
    });
}

boost::asio::awaitable<Result<std::vector<DueIntegration>>> due_integrations(storage::Pool& pool, std::string now) {
    // datetime() adds the interval and returns "YYYY-MM-DD HH:MM:SS", which sorts as text in time
    // order, so `now` must have that same form. A last sync at 10:00:00 with interval 15 becomes
    // 10:15:00: due at 10:15:00, not yet at 10:14:59. The NULL test is needed because datetime()
    // of NULL is NULL, which would leave out integrations that have not run.
    static const std::string sql = fmt::format(
        "SELECT {} FROM integrations WHERE active = 1 AND sync_interval_minutes > 0 AND (last_sync_at IS NULL OR "
        "datetime(last_sync_at, '+' || sync_interval_minutes || ' minutes') <= ?1)",
        storage::column_list<DueIntegration>());
    co_return co_await pool.read(
        [&](storage::Connection& conn) { return storage::read_rows<DueIntegration>(conn, sql, {now}); });
}

}  // namespace quorvane::connectors
