#include "integration/integration_store.hpp"

#include "storage/pool.hpp"

namespace quorvane::integration {

Integration integration_from_row(const storage::Row& row) {
    return Integration{
        .id = row.text(0),
        .provider = row.text(1),
        .name = row.text(2),
        .config_json = row.text(3),
        .active = row.integer(4) != 0,
        .sync_interval_minutes = row.integer(5),
        .last_cursor = row.opt_text(6),
        .last_sync_at = row.opt_text(7),
        .last_status = row.opt_text(8),
        .last_note = row.opt_text(9),
        .created_at = row.text(10),
    };
}

storage::Result<std::optional<Integration>> get_integration(storage::Connection& conn, std::string_view company_id,
                                                   std::string_view integration_id) {
    auto row = conn.fetch_optional(
        "SELECT id, provider, name, config_json, active, sync_interval_minutes, last_cursor, last_sync_at, "
        "last_status, last_note, created_at FROM integrations WHERE company_id = ?1 AND id = ?2",
        {company_id, integration_id});
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<Integration>{};
    return std::optional<Integration>{integration_from_row(**row)};
}

// Pool forms capture by reference (see counters.cpp).
boost::asio::awaitable<storage::Result<std::optional<Integration>>> get_integration(storage::Pool& pool, std::string company_id,
                                                                           std::string integration_id) {
    co_return co_await pool.run([&](storage::Connection& conn) { return get_integration(conn, company_id, integration_id); });
}

}  // namespace quorvane::integration
