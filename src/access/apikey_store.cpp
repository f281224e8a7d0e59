/*
 * Keeps API keys in the table `api_keys`. The column description below ties each column to a
 * member of `ApiKey`, and the insert and select texts are generated from it, so a new stored
 * member has to be added there. Selects run through `pool.read`, changes through
 * `pool.transaction`.
 */
#include "access/apikey_store.hpp"

#include <fmt/format.h>

#include "common/try.hpp"
#include "storage/pool.hpp"
#include "storage/stored_record.hpp"

// Must stand before the functions below, which use it when their templates are instantiated.
template <>
struct quorvane::storage::Stored<quorvane::access::ApiKey> {
    using T = access::ApiKey;
    static constexpr std::string_view table = "api_keys";
    static constexpr std::size_t keys = 2;
    static constexpr auto columns = std::tuple{
        column("company_id", &T::company_id),
        column("id", &T::id),
        column("name", &T::name),
        column("prefix", &T::prefix),
        column("hash", &T::hash),
        column("created_at", &T::created_at),
        column("last_used_at", &T::last_used_at),
        column("revoked", &T::revoked),
    };
};

namespace quorvane::access {
namespace {

using storage::Connection;
using storage::Result;

}  // namespace

// Pool jobs capture by reference: the coroutine frame outlives the job.
boost::asio::awaitable<Result<void>> insert_api_key(storage::Pool& pool, ApiKey key) {
    // The text is built once, at the first call, and shared by later ones.
    static const std::string insert = storage::insert_sql<ApiKey>();
    co_return co_await pool.transaction([&](Connection& conn) -> Result<void> {
        QV_CHECK(conn.execute(insert, storage::params_of(key)));
        return {};
    });
}

// Newest first rests on `created_at` being a time text that sorts in time order; keys with equal
// times come in no fixed order.
boost::asio::awaitable<Result<std::vector<ApiKey>>> list_company_api_keys(storage::Pool& pool, std::string company_id) {
    static const std::string sql = fmt::format("SELECT {} FROM api_keys WHERE company_id = ?1 ORDER BY created_at DESC",
                                               storage::column_list<ApiKey>());
    co_return co_await pool.read([&](Connection& conn) { return storage::read_rows<ApiKey>(conn, sql, {company_id}); });
}

// Both the company and the id must match, so one company cannot revoke another's key. The row's
// present state is not asked: revoking a key twice matches one row both times and succeeds again.
boost::asio::awaitable<Result<std::int64_t>> set_api_key_revoked(storage::Pool& pool, std::string company_id,
                                                                 std::string id) {
    co_return co_await pool.transaction([&](Connection& conn) {
        return conn.execute("UPDATE api_keys SET revoked = 1 WHERE company_id = ?1 AND id = ?2", {company_id, id});
    });
}

// No company is asked for, as the key text a client presents holds only the id and the secret; the
// company is learned from the row.
boost::asio::awaitable<Result<std::optional<ApiKey>>> find_api_key(storage::Pool& pool, std::string id) {
    static const std::string sql = fmt::format("SELECT {} FROM api_keys WHERE id = ?1", storage::column_list<ApiKey>());
    co_return co_await pool.read([&](Connection& conn) { return storage::read_row<ApiKey>(conn, sql, {id}); });
}

// The number of rows matched is dropped, so an unknown id changes nothing and still counts as
// success.
boost::asio::awaitable<Result<void>> touch_api_key(storage::Pool& pool, std::string id, std::string used_at) {
    co_return co_await pool.transaction([&](Connection& conn) -> Result<void> {
        QV_CHECK(conn.execute("UPDATE api_keys SET last_used_at = ?2 WHERE id = ?1", {id, used_at}));
        return {};
    });
}

}  // namespace quorvane::access
