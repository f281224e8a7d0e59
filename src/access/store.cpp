#include "access/store.hpp"

#include <openssl/evp.h>

#include <array>

#include "common/random.hpp"
#include "storage/pool.hpp"

namespace quorvane::access {
namespace {

storage::Result<void> as_void(const storage::Result<std::int64_t>& done) {
    if (!done) return std::unexpected(done.error());
    return {};
}

UserRow user_from_row(const storage::Row& row) {
    return UserRow{.id = row.text(0),
                   .username = row.text(1),
                   .email = row.opt_text(2),
                   .active = row.integer(3) != 0,
                   .is_admin = row.integer(4) != 0};
}

storage::Result<void> grant_admin(storage::Connection& conn, std::string_view user_id) {
    if (auto done = conn.execute("INSERT OR IGNORE INTO groups (id, name) VALUES ('admin', 'Admin')"); !done)
        return std::unexpected(done.error());
    return as_void(
        conn.execute("INSERT OR IGNORE INTO user_groups (user_id, group_id) VALUES (?1, 'admin')", {user_id}));
}

}  // namespace

std::string session_key(std::string_view session_id) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    // SHA-256 over a memory buffer cannot fail short of memory exhaustion.
    EVP_Digest(session_id.data(), session_id.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return to_hex(digest);
}

storage::Result<std::optional<std::string>> session_user(storage::Connection& conn, std::string_view session_id, std::string_view now) {
    auto row = conn.fetch_optional(
        "SELECT s.user_id FROM sessions s JOIN users u ON u.id = s.user_id "
        "WHERE s.id = ?1 AND s.expires_at > ?2 AND u.active = 1 AND s.verified = 1",
        {session_key(session_id), now});
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<std::string>{};
    return (*row)->text(0);
}

boost::asio::awaitable<storage::Result<std::optional<std::string>>> session_user(storage::Pool& pool, std::string session_id,
                                                                        std::string now) {
    co_return co_await pool.run([&](storage::Connection& conn) { return session_user(conn, session_id, now); });
}

boost::asio::awaitable<storage::Result<void>> start_session(storage::Pool& pool, std::string session_id, std::string user_id,
                                                   std::string expires_at, std::string now) {
    co_return co_await pool.transaction([&](storage::Connection& conn) -> storage::Result<void> {
        if (auto purged = conn.execute("DELETE FROM sessions WHERE expires_at <= ?1", {now}); !purged)
            return std::unexpected(purged.error());
        return as_void(conn.execute("INSERT INTO sessions (id, user_id, expires_at, verified) VALUES (?1, ?2, ?3, 1)",
                                    {session_key(session_id), user_id, expires_at}));
    });
}

boost::asio::awaitable<storage::Result<void>> end_session(storage::Pool& pool, std::string session_id) {
    co_return co_await pool.run([&](storage::Connection& conn) {
        return as_void(conn.execute("DELETE FROM sessions WHERE id = ?1", {session_key(session_id)}));
    });
}

storage::Result<void> end_other_sessions(storage::Connection& conn, std::string_view user_id, std::string_view keep_session_id) {
    return as_void(
        conn.execute("DELETE FROM sessions WHERE user_id = ?1 AND id <> ?2", {user_id, session_key(keep_session_id)}));
}

boost::asio::awaitable<storage::Result<std::optional<LoginUser>>> find_login_user(storage::Pool& pool, std::string username) {
    co_return co_await pool.run([&](storage::Connection& conn) -> storage::Result<std::optional<LoginUser>> {
        auto row = conn.fetch_optional("SELECT id, password_hash, active FROM users WHERE username = ?1", {username});
        if (!row) return std::unexpected(row.error());
        if (!*row) return std::optional<LoginUser>{};
        return LoginUser{.id = (*row)->text(0), .password_hash = (*row)->text(1), .active = (*row)->integer(2) != 0};
    });
}

boost::asio::awaitable<storage::Result<std::optional<std::string>>> username_of(storage::Pool& pool, std::string user_id) {
    co_return co_await pool.run([&](storage::Connection& conn) -> storage::Result<std::optional<std::string>> {
        auto row = conn.fetch_optional("SELECT username FROM users WHERE id = ?1", {user_id});
        if (!row) return std::unexpected(row.error());
        if (!*row) return std::optional<std::string>{};
        return (*row)->text(0);
    });
}

boost::asio::awaitable<storage::Result<std::vector<UserRow>>> select_users(storage::Pool& pool) {
    co_return co_await pool.run([](storage::Connection& conn) -> storage::Result<std::vector<UserRow>> {
        auto rows = conn.fetch_all(
            "SELECT u.id, u.username, u.email, u.active, EXISTS(SELECT 1 FROM user_groups ug JOIN groups g "
            "ON g.id = ug.group_id WHERE ug.user_id = u.id AND g.name = 'Admin') AS is_admin "
            "FROM users u ORDER BY u.username");
        if (!rows) return std::unexpected(rows.error());
        std::vector<UserRow> users;
        users.reserve(rows->size());
        for (const auto& row : *rows) users.push_back(user_from_row(row));
        return users;
    });
}

boost::asio::awaitable<storage::Result<bool>> username_exists(storage::Pool& pool, std::string username) {
    co_return co_await pool.run([&](storage::Connection& conn) -> storage::Result<bool> {
        auto row = conn.fetch_optional("SELECT 1 FROM users WHERE username = ?1", {username});
        if (!row) return std::unexpected(row.error());
        return row->has_value();
    });
}

boost::asio::awaitable<storage::Result<void>> insert_user(storage::Pool& pool, NewUser user) {
    co_return co_await pool.transaction([&](storage::Connection& conn) -> storage::Result<void> {
        auto inserted =
            conn.execute("INSERT INTO users (id, username, password_hash, email, active) VALUES (?1, ?2, ?3, ?4, 1)",
                         {user.id, user.username, user.password_hash, user.email});
        if (!inserted) return std::unexpected(inserted.error());
        return user.is_admin ? grant_admin(conn, user.id) : storage::Result<void>{};
    });
}

storage::Result<std::int64_t> count_active_admins(storage::Connection& conn) {
    auto row = conn.fetch_one(
        "SELECT COUNT(DISTINCT u.id) FROM user_groups ug JOIN groups g ON g.id = ug.group_id "
        "JOIN users u ON u.id = ug.user_id WHERE g.name = 'Admin' AND u.active = 1");
    if (!row) return std::unexpected(row.error());
    return row->integer(0);
}

storage::Result<void> set_user_email(storage::Connection& conn, std::string_view user_id, const std::optional<std::string>& email) {
    return as_void(conn.execute("UPDATE users SET email = ?2 WHERE id = ?1", {user_id, email}));
}

storage::Result<void> set_user_active(storage::Connection& conn, std::string_view user_id, bool active) {
    return as_void(conn.execute("UPDATE users SET active = ?2 WHERE id = ?1", {user_id, active}));
}

storage::Result<void> set_user_password_hash(storage::Connection& conn, std::string_view user_id, std::string_view password_hash) {
    return as_void(conn.execute("UPDATE users SET password_hash = ?2 WHERE id = ?1", {user_id, password_hash}));
}

storage::Result<void> set_user_admin(storage::Connection& conn, std::string_view user_id, bool is_admin) {
    if (is_admin) return grant_admin(conn, user_id);
    return as_void(conn.execute("DELETE FROM user_groups WHERE user_id = ?1 AND group_id = 'admin'", {user_id}));
}

storage::Result<void> remove_user(storage::Connection& conn, std::string_view user_id) {
    for (auto sql : {"DELETE FROM sessions WHERE user_id = ?1", "DELETE FROM user_groups WHERE user_id = ?1",
                     "DELETE FROM users WHERE id = ?1"})
        if (auto done = conn.execute(sql, {user_id}); !done) return std::unexpected(done.error());
    return {};
}

}  // namespace quorvane::access
