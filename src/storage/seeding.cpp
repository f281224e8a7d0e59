/*
 * Walks the setting catalogue and writes a row for company "default" per seeded entry; the pool
 * form runs the same walk as one setup job.
 */
#include "storage/seeding.hpp"

#include "records/setting_catalogue.hpp"
#include "storage/pool.hpp"

namespace quorvane::storage {

Result<void> seed_settings(Connection& conn) {
    for (const auto* s : records::setting_catalogue()) {
        if (!s->seeded) continue;
        // Rows inserted before a failure are not undone here; a rerun ignores them.
        auto done = conn.execute(
            "INSERT OR IGNORE INTO settings (company_id, key, value, description) VALUES ('default', ?1, ?2, ?3)",
            {s->key, s->default_value, s->description});
        if (!done) return std::unexpected(done.error());
    }
    return {};
}

boost::asio::awaitable<Result<void>> seed_settings(Pool& pool) {
    co_return co_await pool.setup([](Connection& conn) { return seed_settings(conn); });
}

}  // namespace quorvane::storage
