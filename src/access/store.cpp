/*
 * Turns the access rules into SQL over the tables users, groups, user_groups and sessions.
 * Functions that take a Pool run their statements on a borrowed connection, while those that take
 * a Connection join whatever transaction the caller holds, which lets user_service.cpp put its
 * checks and writes into one step. Session ids pass through session_key before they reach a
 * statement. The administrator test is one unfinished SQL fragment, which both the user queries
 * and user_is_admin complete with their own user id.
 */
#include "access/store.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <array>

#include "common/random.hpp"
#include "common/try.hpp"
#include "storage/pool.hpp"
#include "storage/stored_record.hpp"

// The specialisation has to stand ahead of the functions below, since they instantiate the storage
// templates for User. Select list, row reading and insert all draw on this column list, so each
// column must be paired with its own field here.
template <>
struct quorvane::storage::Stored<quorvane::access::User> {
    using T = access::User;
    static constexpr std::string_view table = "users";
    static constexpr std::size_t keys = 1;
    static constexpr auto columns = std::tuple{
        column("id", &T::id),       column("username", &T::username), column("password_hash", &T::password_hash),
        column("email", &T::email), column("active", &T::active),
    };
};

namespace quorvane::access {
namespace {

using storage::Connection;
using storage::Result;
using storage::RowReader;

// The order must match the values bound to ?1 through ?4 in start_session.
constexpr std::string_view session_columns = "id, user_id, expires_at, verified";

// The memberships that make the user named after it an administrator.
constexpr std::string_view admin_memberships_of =
    "SELECT 1 FROM user_groups ug JOIN groups g ON g.id = ug.group_id WHERE g.name = 'Admin' AND ug.user_id = ";

// The users row's columns and, after them, its administrator flag.
const std::string& users_with_admin_flag() {
    // Closing the fragment with users.id gives EXISTS(... ug.user_id = users.id), which ties the
    // test to each row of the outer SELECT. The text ends at FROM users, so that callers can
    // append their own WHERE or ORDER BY.
    static const std::string sql = fmt::format("SELECT {}, EXISTS({}users.id) AS is_admin FROM users",
                                               storage::column_list<User>(), admin_memberships_of);
    return sql;
}

// A user's row with its administrator flag after its columns.
ListedUser read_listed_user(RowReader& read) {
    // The flag is read last because the SELECT puts it behind the User columns; EXISTS yields 1 or
    // 0.
    ListedUser listed;
    storage::read_columns(read, listed.user);
    listed.is_admin = read.integer("is_admin") != 0;
    return listed;
}

// Both inserts skip a row that is already there, so granting twice changes nothing. The group goes
// in first, so that the membership has a group to refer to.
Result<void> grant_admin(Connection& conn, std::string_view user_id) {
    QV_CHECK(conn.execute("INSERT OR IGNORE INTO groups (id, name) VALUES ('admin', 'Admin')"));
    QV_CHECK(conn.execute("INSERT OR IGNORE INTO user_groups (user_id, group_id) VALUES (?1, 'admin')", {user_id}));
    return {};
}

// Only the presence of a row counts; its content is never looked at.
Result<bool> any_row(Connection& conn, std::string_view sql, std::string_view user_id) {
    QV_TRY(const auto row, conn.fetch_optional(sql, {user_id}));
    return row.has_value();
}

// Drops what execute returns on success, so callers cannot tell an UPDATE or DELETE that matched
// no row from one that did. Code that must know, such as apply_update, asks user_exists first.
Result<void> run_statement(Connection& conn, std::string_view sql, const storage::Params& params) {
    QV_CHECK(conn.execute(sql, params));
    return {};
}

}  // namespace

// The hash takes no salt, so the same id always gives the same key and a lookup by equality works.
// A change to this form would cut off the sessions already stored.
std::string session_key(std::string_view session_id) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    // SHA-256 over a memory buffer cannot fail short of memory exhaustion.
    EVP_Digest(session_id.data(), session_id.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return to_hex(digest);
}

// Pool jobs capture by reference: the coroutine frame outlives the job.
boost::asio::awaitable<Result<std::optional<http::SessionUser>>> find_session_user(storage::Pool& pool,
                                                                                   std::string session_id,
                                                                                   std::string now) {
    // sessions.id is the primary key: the inner statement names one user at most.
    static const std::string sql = fmt::format(
        "{} WHERE users.active = 1 AND users.id = (SELECT s.user_id FROM sessions s "
        "WHERE s.id = ?1 AND s.expires_at > ?2 AND s.verified = 1)",
        users_with_admin_flag());
    // Without a matching session the inner SELECT is NULL, which equals no id, so the answer is
    // none and not an error. The comparison with now is strict: a session that expires exactly at
    // now is already dead, in step with the <= in start_session.
    co_return co_await pool.read([&](Connection& conn) -> Result<std::optional<http::SessionUser>> {
        QV_TRY(auto found, storage::read_row(conn, sql, {session_key(session_id), now}, "users", read_listed_user));
        if (!found) return std::nullopt;
        ListedUser& listed = *found;
        return http::SessionUser{
            .id = std::move(listed.user.id), .name = std::move(listed.user.username), .is_admin = listed.is_admin};
    });
}

boost::asio::awaitable<Result<void>> start_session(storage::Pool& pool, std::string session_id, std::string user_id,
                                                   std::string expires_at, std::string now) {
    static const std::string insert = fmt::format("INSERT INTO sessions ({}) VALUES (?1, ?2, ?3, ?4)", session_columns);
    co_return co_await pool.transaction([&](Connection& conn) -> Result<void> {
        QV_CHECK(conn.execute("DELETE FROM sessions WHERE expires_at <= ?1", {now}));
        // The final true fills `verified`, without which find_session_user would not accept the
        // session.
        return run_statement(conn, insert, {session_key(session_id), user_id, expires_at, true});
    });
}

boost::asio::awaitable<Result<void>> end_session(storage::Pool& pool, std::string session_id) {
    co_return co_await pool.transaction([&](Connection& conn) {
        return run_statement(conn, "DELETE FROM sessions WHERE id = ?1", {session_key(session_id)});
    });
}

// The id to keep is hashed because the rows hold keys. If that session belongs to another user, as
// when an administrator resets someone else's password, it spares nothing and all sessions of
// user_id go.
Result<void> end_other_sessions(Connection& conn, std::string_view user_id, std::string_view keep_session_id) {
    return run_statement(conn, "DELETE FROM sessions WHERE user_id = ?1 AND id <> ?2",
                         {user_id, session_key(keep_session_id)});
}

boost::asio::awaitable<Result<std::optional<User>>> find_user_by_name(storage::Pool& pool, std::string username) {
    static const std::string sql =
        fmt::format("SELECT {} FROM users WHERE username = ?1", storage::column_list<User>());
    co_return co_await pool.read([&](Connection& conn) { return storage::read_row<User>(conn, sql, {username}); });
}

boost::asio::awaitable<Result<std::vector<ListedUser>>> select_users(storage::Pool& pool) {
    static const std::string sql = fmt::format("{} ORDER BY username", users_with_admin_flag());
    co_return co_await pool.read(
        [&](Connection& conn) { return storage::read_rows(conn, sql, {}, "users", read_listed_user); });
}

boost::asio::awaitable<Result<bool>> username_exists(storage::Pool& pool, std::string username) {
    co_return co_await pool.read(
        [&](Connection& conn) { return any_row(conn, "SELECT 1 FROM users WHERE username = ?1", username); });
}

Result<bool> user_is_admin(Connection& conn, std::string_view user_id) {
    // LIMIT 1 is enough, as a user may be in several groups named "Admin" and one settles the
    // question.
    static const std::string sql = fmt::format("{}?1 LIMIT 1", admin_memberships_of);
    return any_row(conn, sql, user_id);
}

Result<bool> user_exists(Connection& conn, std::string_view user_id) {
    return any_row(conn, "SELECT 1 FROM users WHERE id = ?1", user_id);
}

// The membership follows the user row it refers to. If the grant fails, the row has already been
// written, so the caller needs a transaction around both.
Result<void> insert_user(Connection& conn, const User& user, bool is_admin) {
    static const std::string insert = storage::insert_sql<User>();
    QV_CHECK(conn.execute(insert, storage::params_of(user)));
    return is_admin ? grant_admin(conn, user.id) : Result<void>{};
}

Result<std::int64_t> count_users(Connection& conn) {
    QV_TRY(const auto row, conn.fetch_one("SELECT COUNT(*) FROM users"));
    return row.integer(0);
}

// DISTINCT matters because several groups may carry the name "Admin": a user in two of them counts
// as 1, not 2, and so cannot pass for a second administrator in keep_an_admin.
Result<std::int64_t> count_active_admins(Connection& conn) {
    QV_TRY(const auto row, conn.fetch_one("SELECT COUNT(DISTINCT u.id) FROM user_groups ug JOIN groups g "
                                          "ON g.id = ug.group_id JOIN users u ON u.id = ug.user_id "
                                          "WHERE g.name = 'Admin' AND u.active = 1"));
    return row.integer(0);
}

// Parameters bind by number: user_id comes first in the list and is ?1, although ?2 stands earlier
// in the text.
Result<void> set_user_email(Connection& conn, std::string_view user_id, const std::optional<std::string>& email) {
    return run_statement(conn, "UPDATE users SET email = ?2 WHERE id = ?1", {user_id, email});
}

Result<void> set_user_active(Connection& conn, std::string_view user_id, bool active) {
    return run_statement(conn, "UPDATE users SET active = ?2 WHERE id = ?1", {user_id, active});
}

Result<void> set_user_password_hash(Connection& conn, std::string_view user_id, std::string_view password_hash) {
    return run_statement(conn, "UPDATE users SET password_hash = ?2 WHERE id = ?1", {user_id, password_hash});
}

Result<void> set_user_admin(Connection& conn, std::string_view user_id, bool is_admin) {
    if (is_admin) return grant_admin(conn, user_id);
    return run_statement(conn, "DELETE FROM user_groups WHERE user_id = ?1 AND group_id = 'admin'", {user_id});
}

// Rows that carry the user's id go before the user's own row, so no step leaves them pointing at a
// missing user. The first failure stops the loop, which is why this belongs in a transaction.
Result<void> remove_user(Connection& conn, std::string_view user_id) {
    for (auto sql : {"DELETE FROM sessions WHERE user_id = ?1", "DELETE FROM user_groups WHERE user_id = ?1",
                     "DELETE FROM users WHERE id = ?1"})
        QV_CHECK(conn.execute(sql, {user_id}));
    return {};
}

}  // namespace quorvane::access
