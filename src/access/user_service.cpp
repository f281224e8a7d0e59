/*
 * Carries out user administration on top of the statements in store.cpp. Changes and deletions run
 * as a single pool transaction in which an apply_ function reads the present state, refuses or
 * goes on, and only then writes. Creating a user and resetting a password check first, hash the
 * password with no transaction open, and store the result in a transaction at the end. The rules
 * on the own account and the last administrator are shared by updates and deletions.
 */
#include "access/user_service.hpp"

#include "access/passwords.hpp"
#include "access/store.hpp"
#include "common/ids.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "http/app_state.hpp"
#include "records/error_catalogue.hpp"
#include "storage/operations.hpp"

namespace quorvane::access {
namespace {

namespace asio = boost::asio;
using storage::Connection;

// Compared with size(), so bytes count and not characters: four two-byte UTF-8 characters are
// enough.
constexpr std::size_t min_password_bytes = 8;

// A trimmed address; nothing left means none.
std::optional<std::string> email_or_none(const std::optional<std::string>& email) {
    // The view points into the caller's string; the return statement makes the copy that outlives
    // it.
    const auto trimmed = email ? trim_white_space(*email) : std::string_view{};
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
}

// Without a current user, as in single-user mode, no account counts as the own one and the self
// checks do not apply.
bool is_self(const std::optional<std::string>& current_user, std::string_view id) {
    return current_user && *current_user == id;
}

// Refuses a change that would leave no other active administrator.
http::ApiResult<void> keep_an_admin(Connection& conn) {
    // Runs before the write, so an active target is still in the count. With the target and one
    // other the count is 2 and the change may go on; with the target alone it is 1 and is refused.
    QV_TRY(const auto admins, count_active_admins(conn));
    if (admins < 2) return std::unexpected(http::validation_error(records::error_keys::user_last_admin));
    return {};
}

// The refusals come before the first write, so a refused update changes nothing.
http::ApiResult<void> apply_update(Connection& conn, const std::string& id,
                                   const std::optional<std::string>& current_user, const records::UpdateBody& body,
                                   std::string_view caller_session) {
    QV_TRY(const bool exists, user_exists(conn, id));
    if (!exists) return std::unexpected(http::not_found("User", id));

    QV_TRY(const bool target_is_admin, user_is_admin(conn, id));
    // An absent field means no change, so only an explicit false counts. For a user who is no
    // administrator, is_admin = false is no demotion: it skips the checks below, and the later
    // revoke finds nothing to delete.
    const bool deactivate = body.active.has_value() && !*body.active;
    const bool demote = target_is_admin && body.is_admin.has_value() && !*body.is_admin;
    // Comes before the count, so a sole administrator who demotes the own account gets the
    // self-change error, not the last-administrator one.
    if (is_self(current_user, id) && (deactivate || demote))
        return std::unexpected(http::validation_error(records::error_keys::user_self_change));
    if (demote || (target_is_admin && deactivate)) QV_CHECK(keep_an_admin(conn));

    // An absent address leaves the stored one alone, while a blank one clears it through
    // email_or_none.
    if (body.email) QV_CHECK(set_user_email(conn, id, email_or_none(body.email)));
    if (body.active) {
        QV_CHECK(set_user_active(conn, id, *body.active));
        // find_session_user already turns inactive users away, but rows left in place would work
        // again if the account were reactivated before they expire.
        if (deactivate) QV_CHECK(end_other_sessions(conn, id, caller_session));
    }
    if (body.is_admin) QV_CHECK(set_user_admin(conn, id, *body.is_admin));
    return {};
}

http::ApiResult<void> apply_delete(Connection& conn, const std::string& id,
                                   const std::optional<std::string>& current_user) {
    QV_TRY(const bool exists, user_exists(conn, id));
    if (!exists) return std::unexpected(http::not_found("User", id));
    // As in apply_update, the self check precedes the administrator count and decides which error
    // the caller sees.
    if (is_self(current_user, id))
        return std::unexpected(http::validation_error(records::error_keys::user_self_delete));
    QV_TRY(const bool target_is_admin, user_is_admin(conn, id));
    if (target_is_admin) QV_CHECK(keep_an_admin(conn));
    QV_CHECK(remove_user(conn, id));
    return {};
}

// Does not check that the user exists; reset_password has done so. Hash and sessions change in one
// transaction, so the new password is not stored while the other old sessions live on.
http::ApiResult<void> apply_password(Connection& conn, const std::string& id, const std::string& password_hash,
                                     std::string_view caller_session) {
    QV_CHECK(set_user_password_hash(conn, id, password_hash));
    QV_CHECK(end_other_sessions(conn, id, caller_session));
    return {};
}

}  // namespace

// The pool jobs capture by reference: the parameters live in the coroutine frame
// until the job has answered (see storage/pool.hpp).

asio::awaitable<http::ApiResult<std::vector<ListedUser>>> load_users(storage::Pool& pool) {
    co_return co_await select_users(pool);
}

asio::awaitable<http::ApiResult<std::string>> add_user(const http::AppState& state, records::users::CreateBody body) {
    // The trimmed name is both checked and stored, so " ann " collides with an existing "ann". The
    // password is not trimmed, and its blanks count towards the minimum.
    std::string username(trim_white_space(body.username));
    if (username.empty()) co_return std::unexpected(http::validation_error(records::error_keys::user_name_required));
    if (body.password.size() < min_password_bytes)
        co_return std::unexpected(http::validation_error(records::error_keys::user_password_weak));
    QV_CO_TRY(const bool taken, co_await username_exists(*state.pool, username));
    if (taken) co_return std::unexpected(http::already_exists("User", username));

    // Hashing waits until the cheap refusals are done. It moves the password out of body, so only
    // the other fields may be used from here on.
    QV_CO_TRY(auto hash, co_await hash_password_off_io(state, std::move(body.password)));
    User user{.id = new_uuid_hex(),
              .username = std::move(username),
              .password_hash = std::move(hash),
              .email = email_or_none(body.email),
              .active = true};
    // Copied now because user is moved into the transaction below.
    const std::string id = user.id;
    QV_CO_CHECK(co_await storage::transaction(*state.pool, insert_user, std::move(user), body.is_admin));
    co_return id;
}

asio::awaitable<http::ApiResult<void>> change_user(storage::Pool& pool, std::string id,
                                                   std::optional<std::string> current_user, records::UpdateBody change,
                                                   std::string caller_session) {
    co_return co_await pool.transaction(
        [&](Connection& conn) { return apply_update(conn, id, current_user, change, caller_session); });
}

asio::awaitable<http::ApiResult<void>> remove_user_account(storage::Pool& pool, std::string id,
                                                           std::optional<std::string> current_user) {
    co_return co_await pool.transaction([&](Connection& conn) { return apply_delete(conn, id, current_user); });
}

asio::awaitable<http::ApiResult<void>> reset_password(const http::AppState& state, std::string id, std::string password,
                                                      std::string caller_session) {
    // Checked ahead of the length, so an unknown id gives NotFound even with a weak password.
    QV_CO_TRY(const bool exists, co_await storage::read(*state.pool, user_exists, id));
    if (!exists) co_return std::unexpected(http::not_found("User", id));
    if (password.size() < min_password_bytes)
        co_return std::unexpected(http::validation_error(records::error_keys::user_password_weak));

    QV_CO_TRY(const auto hash, co_await hash_password_off_io(state, std::move(password)));
    co_return co_await state.pool->transaction(
        [&](Connection& conn) { return apply_password(conn, id, hash, caller_session); });
}

}  // namespace quorvane::access
