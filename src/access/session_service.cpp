/*
 * Opens and ends login sessions. log_in asks the limiter, finds the user, checks the password and
 * only then stores a session, whose lifetime comes from a setting of company "default". log_out
 * ends the session with the id it is given.
 */
#include "access/session_service.hpp"

#include <algorithm>
#include <charconv>

#include "access/passwords.hpp"
#include "access/store.hpp"
#include "common/dates.hpp"
#include "common/ids.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "http/app_state.hpp"
#include "storage/operations.hpp"
#include "storage/setting_reader.hpp"

namespace quorvane::access {
namespace {

namespace asio = boost::asio;

constexpr std::int64_t default_session_hours = 24;
// The cap of 876,600 hours also keeps the sum of now and the lifetime within the clock's range.
constexpr std::int64_t max_session_hours = 100 * 8766;  // a hundred years of 365.25 days

// Stores a new session of `user_id` with the configured lifetime; gives its id.
asio::awaitable<http::ApiResult<std::string>> open_session(const http::AppState& state, const std::string& user_id) {
    QV_CO_TRY(const auto setting,
              co_await storage::read_setting(*state.pool, "default", records::setting_keys::session_duration_hours));
    // One reading of the clock serves both times, so start and expiry lie exactly the lifetime
    // apart.
    const auto now = std::chrono::system_clock::now();
    const auto expires_at = time_text(now + std::chrono::hours(session_lifetime_hours(setting)));

    std::string session_id = new_uuid_hex();
    QV_CO_CHECK(co_await start_session(*state.pool, session_id, user_id, expires_at, time_text(now)));
    co_return session_id;
}

}  // namespace

// "8" and "+8" give 8; "", "8h", "0" and "-8" give 24; "1000000" is cut to 876600.
std::int64_t session_lifetime_hours(std::string_view setting) {
    std::string_view digits = setting;
    const bool negative = digits.starts_with('-');
    // The sign is taken off by hand because from_chars accepts no plus; a second sign, as in
    // "+-8", then fails the digit test.
    if (negative || digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return default_session_hours;
    std::int64_t hours = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), hours);
    // Digits alone can still overflow: twenty nines do not fit 64 bits and give the default, not
    // the cap.
    if (error != std::errc{} || end != digits.data() + digits.size()) return default_session_hours;
    // A session that is dead on arrival helps nobody: zero and negative mean the default.
    if (negative || hours < 1) return default_session_hours;
    return std::min(hours, max_session_hours);
}

asio::awaitable<http::ApiResult<Login>> log_in(const http::AppState& state, std::string username,
                                               std::string password) {
    const std::string name(trim_white_space(username));
    // Asked before the lookup and the costly Argon2 run, so a refused attempt causes neither. The
    // trimmed name is the key, so " admin" and "admin" count as one.
    if (!state.login_limiter->check_login_attempt(name)) co_return std::unexpected(http::rate_limited("login"));

    QV_CO_TRY(const auto user, co_await find_user_by_name(*state.pool, name));
    if (!user || !user->active) co_return std::unexpected(http::auth_failed("login"));
    if (!co_await password_matches(state, std::move(password), user->password_hash))
        co_return std::unexpected(http::auth_failed("login"));
    // Reached only with a matching password; a failure to open the session after this leaves the
    // attempts cleared.
    state.login_limiter->clear_login_attempts(name);

    QV_CO_TRY(auto session_id, co_await open_session(state, user->id));
    // The session is stored by now, so a failed read does not undo the login: the reply just says
    // false.
    auto is_admin = co_await storage::read(*state.pool, user_is_admin, user->id);
    co_return Login{.session_id = std::move(session_id), .is_admin = is_admin.value_or(false)};
}

asio::awaitable<http::ApiResult<void>> log_out(storage::Pool& pool, std::string session_id) {
    // Without an id there is nothing to end, and logging out succeeds without touching storage.
    if (session_id.empty()) co_return http::ApiResult<void>{};
    co_return co_await end_session(pool, std::move(session_id));
}

}  // namespace quorvane::access
