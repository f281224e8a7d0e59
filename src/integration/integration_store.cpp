/*
 * Reads configured integrations, one by id or all of a company's, from their table into records.
 * Both queries select the same column list and pass their rows through one converter, so a new
 * field needs a change in the list and in the converter. The company is part of each WHERE clause,
 * which keeps one company from reading another's rows. Pool overloads wrap the Connection ones.
 */
#include "integration/integration_store.hpp"

#include <fmt/format.h>

#include "common/try.hpp"
#include "storage/pool.hpp"
#include "storage/row_reader.hpp"

namespace quorvane::integration {
namespace {

using storage::Result;

// The columns of the record; `company_id` and `credentials_enc` are not read here.
constexpr std::string_view integration_columns =
    "id, provider, name, config_json, active, sync_interval_minutes, last_cursor, last_sync_at, last_status, "
    "last_note, created_at";

// Columns are read by name, so each name here must also stand in integration_columns.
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
    // The reads above do not report failure one by one; the reader's status is checked once,
    // before the half-filled record could be returned.
    QV_CHECK(read.status());
    return integration;
}

}  // namespace

Result<std::optional<Integration>> get_integration(storage::Connection& conn, std::string_view company_id,
                                                   std::string_view integration_id) {
    // Built on the first call and reused after that; the text is constant, and the caller's values
    // are only ever bound as parameters.
    static const std::string sql =
        fmt::format("SELECT {} FROM integrations WHERE company_id = ?1 AND id = ?2", integration_columns);
    QV_TRY(const auto row, conn.fetch_optional(sql, {company_id, integration_id}));
    // No row is an ordinary answer, and it must be settled before the dereference below.
    if (!row) return std::nullopt;
    return integration_from_row(*row);
}

Result<std::vector<Integration>> list_integrations(storage::Connection& conn, std::string_view company_id) {
    // Rows with an equal created_at come in no fixed order.
    static const std::string sql =
        fmt::format("SELECT {} FROM integrations WHERE company_id = ?1 ORDER BY created_at DESC", integration_columns);
    QV_TRY(const auto rows, conn.fetch_all(sql, {company_id}));
    std::vector<Integration> integrations;
    integrations.reserve(rows.size());
    for (const auto& row : rows) {
        // One row that cannot be read fails the whole list; no partial list is returned.
        QV_TRY(auto integration, integration_from_row(row));
        integrations.push_back(std::move(integration));
    }
    return integrations;
}

// Pool forms capture by reference (see counters.cpp).
boost::asio::awaitable<Result<std::optional<Integration>>> get_integration(storage::Pool& pool, std::string company_id,
                                                                           std::string integration_id) {
    // The lambda's references point into this coroutine's frame, which outlives the awaited job.
    co_return co_await pool.run(
        [&](storage::Connection& conn) { return get_integration(conn, company_id, integration_id); });
}

boost::asio::awaitable<Result<std::vector<Integration>>> list_integrations(storage::Pool& pool,
                                                                           std::string company_id) {
    co_return co_await pool.run([&](storage::Connection& conn) { return list_integrations(conn, company_id); });
}

}  // namespace quorvane::integration
