#pragma once
// Storage of access: sessions, users and their membership of the administrator
// group. Users are global; they belong to no company.
//
//   auto user = co_await access::find_session_user(pool, session_id, now_time_text());
//   // user: Result<std::optional<http::SessionUser>>, none for no live session
//
// Administrator means: a member of some group named exactly "Admin", whatever its
// id. The flag is read together with the user, in the same statement.
//
// A session row never holds the session id itself, only its SHA-256 (64 lower-case
// hex digits), so a copy of the database hands out no live session. Every function
// here takes the id as the client presents it and hashes it on the way in.
//
// Connection forms run on the caller's connection and open no transaction, so that
// a handler can put its checks and writes into one; Pool forms borrow a connection
// of their own.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/rows.hpp"
#include "http/message.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"
#include "storage/pool.hpp"

namespace quorvane::access {

// The key a session is stored under: SHA-256 of the id's bytes, in hex.
std::string session_key(std::string_view session_id);

// The user of a live session, with name and administrator flag: the row exists,
// `expires_at` is later than `now` (time text form), `verified` is 1 and the user
// exists and is active. One statement.
boost::asio::awaitable<storage::Result<std::optional<http::SessionUser>>> find_session_user(storage::Pool& pool,
                                                                                            std::string session_id,
                                                                                            std::string now);

// Drops every session whose expiry is `now` or earlier, then stores the new one
// (verified), in one transaction.
boost::asio::awaitable<storage::Result<void>> start_session(storage::Pool& pool, std::string session_id,
                                                            std::string user_id, std::string expires_at,
                                                            std::string now);

// Deletes the session; no matching row is no error.
boost::asio::awaitable<storage::Result<void>> end_session(storage::Pool& pool, std::string session_id);

// Deletes the sessions of `user_id` except the one presented as `keep_session_id`
// (the caller's own, which may be empty).
storage::Result<void> end_other_sessions(storage::Connection& conn, std::string_view user_id,
                                         std::string_view keep_session_id);

// The user with exactly this name (case-sensitive), if any.
boost::asio::awaitable<storage::Result<std::optional<User>>> find_user_by_name(storage::Pool& pool,
                                                                               std::string username);

// Every user, inactive ones included, by user name in byte order.
boost::asio::awaitable<storage::Result<std::vector<ListedUser>>> select_users(storage::Pool& pool);

boost::asio::awaitable<storage::Result<bool>> username_exists(storage::Pool& pool, std::string username);

// Whether the user is an administrator; whether the user exists or is active
// plays no part.
storage::Result<bool> user_is_admin(storage::Connection& conn, std::string_view user_id);

// Whether a users row has the id.
storage::Result<bool> user_exists(storage::Connection& conn, std::string_view user_id);

// The user row and, when `is_admin`, the membership of group "admin" (created
// when missing), in the caller's transaction.
storage::Result<void> insert_user(storage::Connection& conn, const User& user, bool is_admin);

// Every user, inactive ones included.
storage::Result<std::int64_t> count_users(storage::Connection& conn);

// Distinct active users who are members of some group named "Admin".
storage::Result<std::int64_t> count_active_admins(storage::Connection& conn);

storage::Result<void> set_user_email(storage::Connection& conn, std::string_view user_id,
                                     const std::optional<std::string>& email);
storage::Result<void> set_user_active(storage::Connection& conn, std::string_view user_id, bool active);
storage::Result<void> set_user_password_hash(storage::Connection& conn, std::string_view user_id,
                                             std::string_view password_hash);
// Grants through group id "admin" (created when missing); revokes only that membership.
storage::Result<void> set_user_admin(storage::Connection& conn, std::string_view user_id, bool is_admin);

// The user's sessions, memberships and row, in that order.
storage::Result<void> remove_user(storage::Connection& conn, std::string_view user_id);

}  // namespace quorvane::access
