/*
 * Answers yes-or-no questions about a user by whether a query finds a row; each has a connection
 * form and a pool form that runs it as a job.
 */
#include "storage/users_check.hpp"

#include "storage/pool.hpp"

namespace quorvane::storage {
namespace {

Result<bool> any_row(Connection& conn, std::string_view sql, std::string_view user_id) {
    auto row = conn.fetch_optional(sql, {user_id});
    if (!row) return std::unexpected(row.error());
    // No row is a plain false; only a failed query is an error, so callers can tell "no" from
    // "unknown".
    return row->has_value();
}

}  // namespace

Result<bool> user_is_admin(Connection& conn, std::string_view user_id) {
    // The join makes a membership count only while its group exists, and the name must be exactly
    // 'Admin'.
    return any_row(conn,
                   "SELECT 1 FROM user_groups ug JOIN groups g ON g.id = ug.group_id "
                   "WHERE ug.user_id = ?1 AND g.name = 'Admin' LIMIT 1",
                   user_id);
}

// Pool forms capture by reference (see counters.cpp).
boost::asio::awaitable<Result<bool>> user_is_admin(Pool& pool, std::string user_id) {
    // `user_id` is taken by value, so it stays in the coroutine frame while the job refers to it.
    co_return co_await pool.run([&](Connection& conn) { return user_is_admin(conn, user_id); });
}

Result<bool> user_exists(Connection& conn, std::string_view user_id) {
    return any_row(conn, "SELECT 1 FROM users WHERE id = ?1", user_id);
}

boost::asio::awaitable<Result<bool>> user_exists(Pool& pool, std::string user_id) {
    co_return co_await pool.run([&](Connection& conn) { return user_exists(conn, user_id); });
}

}  // namespace quorvane::storage
