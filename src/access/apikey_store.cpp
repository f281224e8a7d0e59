#include "access/apikey_store.hpp"

#include <fmt/format.h>

#include "common/try.hpp"
#include "storage/pool.hpp"
#include "storage/row_reader.hpp"

namespace quorvane::access {
namespace {

using storage::Connection;
using storage::Result;

constexpr std::string_view api_key_columns = "company_id, id, name, prefix, hash, created_at, last_used_at, revoked";

Result<ApiKey> api_key_from_row(const storage::Row& row) {
    storage::RowReader read(row, "api_keys");
    ApiKey key;
    key.company_id = read.text("company_id");
    key.id = read.text("id");
    key.name = read.text("name");
    key.prefix = read.text("prefix");
    key.hash = read.text("hash");
    key.created_at = read.text("created_at");
    key.last_used_at = read.opt_text("last_used_at");
    key.revoked = read.integer("revoked") != 0;
    QV_CHECK(read.status());
    return key;
}

}  // namespace

// Pool jobs capture by reference: the coroutine frame outlives the job.
boost::asio::awaitable<Result<void>> insert_api_key(storage::Pool& pool, ApiKey key) {
    static const std::string insert =
        fmt::format("INSERT INTO api_keys ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)", api_key_columns);
    co_return co_await pool.transaction([&](Connection& conn) -> Result<void> {
        QV_CHECK(conn.execute(insert, {key.company_id, key.id, key.name, key.prefix, key.hash, key.created_at,
                                       key.last_used_at, key.revoked}));
        return {};
    });
}

boost::asio::awaitable<Result<std::vector<ApiKey>>> list_company_api_keys(storage::Pool& pool, std::string company_id) {
    static const std::string sql =
        fmt::format("SELECT {} FROM api_keys WHERE company_id = ?1 ORDER BY created_at DESC", api_key_columns);
    co_return co_await pool.read([&](Connection& conn) -> Result<std::vector<ApiKey>> {
        QV_TRY(const auto rows, conn.fetch_all(sql, {company_id}));
        std::vector<ApiKey> keys;
        keys.reserve(rows.size());
        for (const auto& row : rows) {
            QV_TRY(auto key, api_key_from_row(row));
            keys.push_back(std::move(key));
        }
        return keys;
    });
}

boost::asio::awaitable<Result<std::int64_t>> set_api_key_revoked(storage::Pool& pool, std::string company_id,
                                                                 std::string id) {
    co_return co_await pool.transaction([&](Connection& conn) {
        return conn.execute("UPDATE api_keys SET revoked = 1 WHERE company_id = ?1 AND id = ?2", {company_id, id});
    });
}

boost::asio::awaitable<Result<std::optional<ApiKey>>> find_api_key(storage::Pool& pool, std::string id) {
    static const std::string sql = fmt::format("SELECT {} FROM api_keys WHERE id = ?1", api_key_columns);
    co_return co_await pool.read([&](Connection& conn) -> Result<std::optional<ApiKey>> {
        QV_TRY(const auto row, conn.fetch_optional(sql, {id}));
        if (!row) return std::nullopt;
        return api_key_from_row(*row);
    });
}

boost::asio::awaitable<Result<void>> touch_api_key(storage::Pool& pool, std::string id, std::string used_at) {
    co_return co_await pool.transaction([&](Connection& conn) -> Result<void> {
        QV_CHECK(conn.execute("UPDATE api_keys SET last_used_at = ?2 WHERE id = ?1", {id, used_at}));
        return {};
    });
}

}  // namespace quorvane::access
