#include "access/auth_routes.hpp"

#include <algorithm>
#include <charconv>

#include "http/app_state.hpp"
#include "http/extract.hpp"
#include "access/session_check.hpp"
#include "auth/password.hpp"
#include "common/blocking.hpp"
#include "common/dates.hpp"
#include "common/ids.hpp"
#include "access/store.hpp"
#include "storage/settings.hpp"
#include "access/admin_store.hpp"

namespace quorvane::access {
namespace {

namespace asio = boost::asio;

constexpr std::int64_t default_session_hours = 24;
constexpr std::int64_t max_session_hours = 100 * 8766;  // a hundred years of 365.25 days

}  // namespace

asio::awaitable<std::expected<std::string, http::ApiError>> hash_password_off_io(const http::AppState& state,
                                                                           std::string password) {
    auto hash = co_await run_blocking(state.blocking, [&] { return quorvane::auth::hash_password(password); });
    if (!hash) co_return std::unexpected(http::auth_failed(hash.error().message));
    co_return std::move(*hash);
}

asio::awaitable<bool> password_matches(const http::AppState& state, std::string password, std::string stored_hash) {
    auto matches =
        co_await run_blocking(state.blocking, [&] { return quorvane::auth::verify_password(password, stored_hash); });
    co_return matches.value_or(false);
}


std::int64_t session_lifetime_hours(std::string_view setting) {
    std::string_view digits = setting;
    const bool negative = digits.starts_with('-');
    if (negative || digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return default_session_hours;
    std::int64_t hours = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), hours);
    if (error != std::errc{} || end != digits.data() + digits.size()) return default_session_hours;
    // A session that is dead on arrival helps nobody: zero and negative mean the default.
    if (negative || hours < 1) return default_session_hours;
    return std::min(hours, max_session_hours);
}

namespace {

// Stores a new session of `user_id` with the configured lifetime; gives its id.
asio::awaitable<std::expected<std::string, http::ApiError>> open_session(const http::AppState& state, const std::string& user_id) {
    auto setting = co_await storage::get_setting(*state.pool, "default", "session_duration_hours", "24");
    if (!setting) co_return std::unexpected(http::storage_error(setting.error()));
    const auto now = std::chrono::system_clock::now();
    const auto expires_at = time_text(now + std::chrono::hours(session_lifetime_hours(*setting)));

    std::string session_id = new_uuid_hex();
    auto started = co_await access::start_session(*state.pool, session_id, user_id, expires_at, time_text(now));
    if (!started) co_return std::unexpected(http::storage_error(started.error()));
    co_return session_id;
}

}  // namespace

asio::awaitable<http::Reply> login(const http::AppState& state, http::Request&, records::LoginBody body) {
    const std::string name(trim_white_space(body.username));
    if (!state.login_limiter->check_login_attempt(name)) co_return http::error_response(http::rate_limited("login"));

    auto user = co_await access::find_login_user(*state.pool, name);
    if (!user) co_return http::error_response(http::storage_error(user.error()));
    if (!*user || !(*user)->active) co_return http::error_response(http::auth_failed("login"));
    if (!co_await password_matches(state, body.password, (*user)->password_hash))
        co_return http::error_response(http::auth_failed("login"));
    state.login_limiter->clear_login_attempts(name);

    auto session_id = co_await open_session(state, (*user)->id);
    if (!session_id) co_return http::error_response(session_id.error());

    auto is_admin = co_await access::user_is_admin(*state.pool, (*user)->id);
    co_return http::json_ok(
        {{"is_admin", is_admin.value_or(false)}, {"session_id", *session_id}, {"username", body.username}});
}

asio::awaitable<http::Reply> logout(const http::AppState& state, http::Request& request) {
    const auto session_id = presented_session_id(request);
    if (!session_id.empty()) {
        auto ended = co_await access::end_session(*state.pool, std::string(session_id));
        if (!ended) co_return http::error_response(http::storage_error(ended.error()));
    }
    co_return http::json_ok({{"status", "logged_out"}});
}

asio::awaitable<http::Reply> current_user(const http::AppState& state, http::Request& request) {
    if (state.single_user) co_return http::json_ok({{"is_admin", true}, {"single_user", true}, {"username", "kiosk"}});

    auto user_id =
        co_await access::session_user(*state.pool, std::string(presented_session_id(request)), now_time_text());
    if (!user_id) co_return http::error_response(http::storage_error(user_id.error()));
    if (!*user_id) co_return http::error_response(http::auth_failed("unauthorized"));

    auto username = co_await access::username_of(*state.pool, **user_id);
    if (!username) co_return http::error_response(http::storage_error(username.error()));
    auto is_admin = co_await access::user_is_admin(*state.pool, **user_id);
    co_return http::json_ok(
        {{"is_admin", is_admin.value_or(false)}, {"single_user", false}, {"username", username->value_or("")}});
}

asio::awaitable<http::Reply> auth_mode(const http::AppState& state, http::Request&) {
    co_return http::json_ok({{"single_user", state.single_user}});
}

http::Router auth_routes() {
    http::Router router;
    router.post("/api/v1/auth/login", http::with_body<records::LoginBody>(login));
    router.post("/api/v1/auth/logout", logout);
    router.get("/api/v1/auth/me", current_user);
    router.get("/api/v1/auth/mode", auth_mode);
    return router;
}

}  // namespace quorvane::access
