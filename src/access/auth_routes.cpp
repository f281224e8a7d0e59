/*
 * Answers the login routes: opening and ending a session, and telling a client who it is and
 * whether the server runs for a single user. Logging in and out are passed to the session service,
 * while the other two answer from the application state and the user already attached to the
 * request.
 */
#include "access/auth_routes.hpp"

#include "access/session_check.hpp"
#include "access/session_service.hpp"
#include "common/try.hpp"
#include "http/app_state.hpp"
#include "http/extract.hpp"
#include "records/record_text_writer.hpp"

namespace quorvane::access {

namespace asio = boost::asio;

// The password is moved into the service, but the name is not, because the reply repeats it as the
// client sent it.
asio::awaitable<http::ApiResult<http::Reply>> login(const http::AppState& state, http::Request&,
                                                    records::LoginBody body) {
    QV_CO_TRY(const auto opened, co_await log_in(state, body.username, std::move(body.password)));
    co_return http::json_text_ok(
        records::object_text("is_admin", opened.is_admin, "session_id", opened.session_id, "username", body.username));
}

// Ends the session whose id the request presents; the reply is the same fixed status unless
// `log_out` fails.
asio::awaitable<http::ApiResult<http::Reply>> logout(const http::AppState& state, http::Request& request) {
    QV_CO_CHECK(co_await log_out(*state.pool, std::string(presented_session_id(request))));
    co_return http::json_text_ok(records::object_text("status", "logged_out"));
}

asio::awaitable<http::ApiResult<http::Reply>> current_user(const http::AppState& state, http::Request& request) {
    // Has to come before the check of `request.user`: in this mode the answer is a fixed
    // administrator, whether or not a user is attached.
    if (state.single_user)
        co_return http::json_text_ok(records::object_text("is_admin", true, "single_user", true, "username", "kiosk"));
    if (!request.user) co_return std::unexpected(http::auth_failed("unauthorized"));
    co_return http::json_text_ok(
        records::object_text("is_admin", request.user->is_admin, "single_user", false, "username", request.user->name));
}

asio::awaitable<http::ApiResult<http::Reply>> auth_mode(const http::AppState& state, http::Request&) {
    co_return http::json_text_ok(records::object_text("single_user", state.single_user));
}

// Login and mode are registered with `none` because a client needs them before it has a session;
// the other two ask for `session`.
http::Router auth_routes() {
    using enum http::Caller;
    http::Router router;
    router.post("/api/v1/auth/login", none, http::with_body<records::LoginBody>(login));
    router.post("/api/v1/auth/logout", session, http::answer(logout));
    router.get("/api/v1/auth/me", session, http::answer(current_user));
    router.get("/api/v1/auth/mode", none, http::answer(auth_mode));
    return router;
}

}  // namespace quorvane::access
