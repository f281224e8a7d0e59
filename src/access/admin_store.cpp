/*
 * Answers yes-or-no questions about a user id by looking for a row: one found means true, none
 * means false, and a storage error stays an error. Each question has a form for a given connection
 * and a pool form that runs it as a pool job.
 */
#include "access/admin_store.hpp"

#include "storage/pool.hpp"

namespace quorvane::access {
namespace {

storage::Result<bool> any_row(storage::Connection& conn, std::string_view sql, std::string_view user_id) {
    auto row = conn.fetch_optional(sql, {user_id});
    if (!row) return std::unexpected(row.error());
    return row->has_value();
}

}  // namespace

// One row settles it: a user in two groups named 'Admin' is no different from a user in one.
storage::Result<bool> user_is_admin(storage::Connection& conn, std::string_view user_id) {
    return any_row(conn,
                   "SELECT 1 FROM user_groups ug JOIN groups g ON g.id = ug.group_id "
                   "WHERE ug.user_id = ?1 AND g.name = 'Admin' LIMIT 1",
                   user_id);
}

// Pool forms capture by reference (see counters.cpp).
boost::asio::awaitable<storage::Result<bool>> user_is_admin(storage::Pool& pool, std::string user_id) {
    co_return co_await pool.run([&](storage::Connection& conn) { return user_is_admin(conn, user_id); });
}

storage::Result<bool> user_exists(storage::Connection& conn, std::string_view user_id) {
    return any_row(conn, "SELECT 1 FROM users WHERE id = ?1", user_id);
}

// `user_id` is taken by value so that it lives in the coroutine frame until the awaited job is
// done; a view could lose its text meanwhile.
boost::asio::awaitable<storage::Result<bool>> user_exists(storage::Pool& pool, std::string user_id) {
    co_return co_await pool.run([&](storage::Connection& conn) { return user_exists(conn, user_id); });
}

}  // namespace quorvane::access
