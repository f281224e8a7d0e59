#include "access/apikey_store.hpp"

#include "storage/pool.hpp"

namespace quorvane::access {

// Pool jobs capture by reference: the coroutine frame outlives the job.
boost::asio::awaitable<storage::Result<void>> insert_api_key(storage::Pool& pool, NewApiKey key) {
    co_return co_await pool.run([&](storage::Connection& conn) -> storage::Result<void> {
        auto done = conn.execute(
            "INSERT INTO api_keys (id, company_id, name, hash, prefix, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            {key.id, key.company_id, key.name, key.hash, key.prefix, key.created_at});
        if (!done) return std::unexpected(done.error());
        return {};
    });
}

boost::asio::awaitable<storage::Result<std::vector<ApiKey>>> list_company_api_keys(storage::Pool& pool, std::string company_id) {
    co_return co_await pool.run([&](storage::Connection& conn) -> storage::Result<std::vector<ApiKey>> {
        auto rows = conn.fetch_all(
            "SELECT id, name, prefix, created_at, last_used_at, revoked FROM api_keys WHERE company_id = ?1 "
            "ORDER BY created_at DESC",
            {company_id});
        if (!rows) return std::unexpected(rows.error());
        std::vector<ApiKey> keys;
        keys.reserve(rows->size());
        for (const auto& row : *rows)
            keys.push_back(ApiKey{.id = row.text(0),
                                  .name = row.text(1),
                                  .prefix = row.text(2),
                                  .created_at = row.text(3),
                                  .last_used_at = row.opt_text(4),
                                  .revoked = row.integer(5) != 0});
        return keys;
    });
}

boost::asio::awaitable<storage::Result<std::int64_t>> set_api_key_revoked(storage::Pool& pool, std::string company_id, std::string id) {
    co_return co_await pool.run([&](storage::Connection& conn) {
        return conn.execute("UPDATE api_keys SET revoked = 1 WHERE company_id = ?1 AND id = ?2", {company_id, id});
    });
}

boost::asio::awaitable<storage::Result<std::optional<ApiKeyAuth>>> find_api_key_by_id(storage::Pool& pool, std::string id) {
    co_return co_await pool.run([&](storage::Connection& conn) -> storage::Result<std::optional<ApiKeyAuth>> {
        auto row = conn.fetch_optional("SELECT company_id, hash, revoked FROM api_keys WHERE id = ?1", {id});
        if (!row) return std::unexpected(row.error());
        if (!*row) return std::optional<ApiKeyAuth>{};
        return ApiKeyAuth{.company_id = (*row)->text(0), .hash = (*row)->text(1), .revoked = (*row)->integer(2) != 0};
    });
}

boost::asio::awaitable<storage::Result<void>> touch_api_key(storage::Pool& pool, std::string id, std::string used_at) {
    co_return co_await pool.run([&](storage::Connection& conn) -> storage::Result<void> {
        auto done = conn.execute("UPDATE api_keys SET last_used_at = ?2 WHERE id = ?1", {id, used_at});
        if (!done) return std::unexpected(done.error());
        return {};
    });
}

}  // namespace quorvane::access
