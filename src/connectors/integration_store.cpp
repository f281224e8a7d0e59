#include "connectors/integration_store.hpp"

#include <fmt/format.h>

#include "common/try.hpp"
#include "connectors/service.hpp"
#include "storage/pool.hpp"
#include "storage/row_reader.hpp"

namespace quorvane::connectors {
namespace {

using storage::Result;

// The columns of the record; `company_id` and `credentials_enc` are not read here.
constexpr std::string_view integration_columns =
    "id, provider, name, config_json, active, sync_interval_minutes, last_cursor, last_sync_at, last_status, "
    "last_note, created_at";

// The columns of the run history.
constexpr std::string_view run_columns = "started_at, finished_at, status, processed, skipped, note";

Result<Integration> integration_from_row(const storage::Row& row) {
    storage::RowReader read(row, "integrations");
    Integration integration;
    integration.id = read.text("id");
    integration.provider = read.text("provider");
    integration.name = read.text("name");
    integration.config_json = read.text("config_json");
    integration.active = read.integer("active") != 0;
    integration.sync_interval_minutes = read.integer("sync_interval_minutes");
    integration.last_cursor = read.opt_text("last_cursor");
    integration.last_sync_at = read.opt_text("last_sync_at");
    integration.last_status = read.opt_text("last_status");
    integration.last_note = read.opt_text("last_note");
    integration.created_at = read.text("created_at");
    QV_CHECK(read.status());
    return integration;
}

Result<IntegrationRun> integration_run_from_row(const storage::Row& row) {
    storage::RowReader read(row, "integration_runs");
    IntegrationRun run;
    run.started_at = read.text("started_at");
    run.finished_at = read.text("finished_at");
    run.status = read.text("status");
    run.processed = read.integer("processed");
    run.skipped = read.integer("skipped");
    run.note = read.opt_text("note");
    QV_CHECK(read.status());
    return run;
}

Result<DueIntegration> due_from_row(const storage::Row& row) {
    storage::RowReader read(row, "integrations");
    DueIntegration due;
    due.company_id = read.text("company_id");
    due.id = read.text("id");
    due.provider = read.text("provider");
    QV_CHECK(read.status());
    return due;
}

template <typename T, typename ReadRow>
Result<std::vector<T>> read_rows(const std::vector<storage::Row>& rows, ReadRow read_row) {
    std::vector<T> items;
    items.reserve(rows.size());
    for (const auto& row : rows) {
        QV_TRY(auto item, read_row(row));
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

Result<std::optional<Integration>> get_integration(storage::Connection& conn, std::string_view company_id,
                                                   std::string_view integration_id) {
    static const std::string sql =
        fmt::format("SELECT {} FROM integrations WHERE company_id = ?1 AND id = ?2", integration_columns);
    QV_TRY(const auto row, conn.fetch_optional(sql, {company_id, integration_id}));
    if (!row) return std::nullopt;
    return integration_from_row(*row);
}

Result<std::vector<Integration>> list_integrations(storage::Connection& conn, std::string_view company_id) {
    static const std::string sql =
        fmt::format("SELECT {} FROM integrations WHERE company_id = ?1 ORDER BY created_at DESC", integration_columns);
    QV_TRY(const auto rows, conn.fetch_all(sql, {company_id}));
    return read_rows<Integration>(rows, integration_from_row);
}

boost::asio::awaitable<Result<void>> insert_integration(storage::Pool& pool, NewIntegration row) {
    co_return co_await pool.transaction([&](storage::Connection& conn) -> Result<void> {
        QV_CHECK(conn.execute(
            "INSERT INTO integrations (company_id, id, provider, name, config_json, credentials_enc, active, "
            "sync_interval_minutes, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
            {row.company_id, row.id, row.provider, row.name, row.config_json, row.credentials_enc, row.active,
             row.sync_interval_minutes, row.created_at}));
        return {};
    });
}

boost::asio::awaitable<Result<bool>> update_integration_settings(storage::Pool& pool, std::string company_id,
                                                                 std::string integration_id,
                                                                 IntegrationSettings settings) {
    co_return co_await pool.transaction([&](storage::Connection& conn) -> Result<bool> {
        QV_TRY(const auto changed, conn.execute("UPDATE integrations SET name = ?3, config_json = ?4, active = ?5, "
                                                "sync_interval_minutes = ?6 WHERE company_id = ?1 AND id = ?2",
                                                {company_id, integration_id, settings.name, settings.config_json,
                                                 settings.active, settings.sync_interval_minutes}));
        return changed > 0;
    });
}

boost::asio::awaitable<Result<void>> update_integration_credentials(storage::Pool& pool, std::string company_id,
                                                                    std::string integration_id,
                                                                    std::string credentials_enc) {
    co_return co_await pool.transaction([&](storage::Connection& conn) -> Result<void> {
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
        QV_TRY(const auto row,
               conn.fetch_optional("SELECT credentials_enc FROM integrations WHERE company_id = ?1 AND id = ?2",
                                   {company_id, integration_id}));
        if (!row) return std::nullopt;
        storage::RowReader read(*row, "integrations");
        auto stored = read.opt_text("credentials_enc");
        QV_CHECK(read.status());
        return stored;
    });
}

boost::asio::awaitable<Result<void>> record_integration_run(storage::Pool& pool, RunRecord run) {
    co_return co_await pool.transaction([&](storage::Connection& conn) -> Result<void> {
        QV_CHECK(conn.execute(
            "UPDATE integrations SET last_cursor = COALESCE(?3, last_cursor), last_status = ?4, last_note = ?5, "
            "last_sync_at = ?6 WHERE company_id = ?1 AND id = ?2",
            {run.company_id, run.integration_id, run.cursor, run.status, run.note, run.finished_at}));
        QV_CHECK(conn.execute(
            "INSERT INTO integration_runs (company_id, id, integration_id, started_at, finished_at, status, "
            "processed, skipped, note) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
            {run.company_id, run.id, run.integration_id, run.started_at, run.finished_at, run.status, run.processed,
             run.skipped, run.note}));
        return {};
    });
}

boost::asio::awaitable<Result<std::vector<IntegrationRun>>> list_integration_runs(storage::Pool& pool,
                                                                                  std::string company_id,
                                                                                  std::string integration_id,
                                                                                  std::int64_t limit) {
    static const std::string sql = fmt::format(
        "SELECT {} FROM integration_runs WHERE company_id = ?1 AND integration_id = ?2 ORDER BY started_at DESC "
        "LIMIT ?3",
        run_columns);
    co_return co_await pool.read([&](storage::Connection& conn) -> Result<std::vector<IntegrationRun>> {
        QV_TRY(const auto rows, conn.fetch_all(sql, {company_id, integration_id, limit}));
        return read_rows<IntegrationRun>(rows, integration_run_from_row);
    });
}

boost::asio::awaitable<Result<std::vector<DueIntegration>>> due_integrations(storage::Pool& pool, std::string now) {
    co_return co_await pool.read([&](storage::Connection& conn) -> Result<std::vector<DueIntegration>> {
        QV_TRY(const auto rows,
               conn.fetch_all("SELECT company_id, id, provider FROM integrations WHERE active = 1 AND "
                              "sync_interval_minutes > 0 AND (last_sync_at IS NULL OR "
                              "datetime(last_sync_at, '+' || sync_interval_minutes || ' minutes') <= ?1)",
                              {now}));
        return read_rows<DueIntegration>(rows, due_from_row);
    });
}

}  // namespace quorvane::connectors
