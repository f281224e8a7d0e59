/*
 * Connects the user administration endpoints to the operations in user_service.cpp. A handler
 * takes the id from the path and, where needed, the acting user and the presented session from the
 * request, then awaits the service and wraps its result in a small JSON reply. Service errors are
 * passed on unchanged. The handlers make no administrator check themselves; they depend on the
 * caller level given in user_routes.
 */
#include "access/user_routes.hpp"

#include "access/session_check.hpp"
#include "access/user_service.hpp"
#include "common/try.hpp"
#include "http/app_state.hpp"
#include "http/extract.hpp"
#include "records/record_text_writer.hpp"

namespace quorvane::access {

namespace asio = boost::asio;

namespace {

// The administrator who makes a change: the user of the request's session; none
// in single-user mode.
std::optional<std::string> acting_admin(const http::Request& request) {
    return request.user ? std::optional(request.user->id) : std::nullopt;
}

}  // namespace

// Names each field it writes, so the password hash in listed.user stays out of the reply. A field
// added to User appears only once it is named here.
std::string user_text(const access::ListedUser& listed) {
    return records::object_text("active", listed.user.active, "email", listed.user.email, "id", listed.user.id,
                                "is_admin", listed.is_admin, "username", listed.user.username);
}

asio::awaitable<http::ApiResult<http::Reply>> list_users(const http::AppState& state, http::Request&) {
    QV_CO_TRY(const auto users, co_await load_users(*state.pool));
    co_return http::json_text_ok(
        records::ObjectText().add_text("items", records::array_text(users, user_text)).finish());
}

asio::awaitable<http::ApiResult<http::Reply>> create_user(const http::AppState& state, http::Request&,
                                                          records::users::CreateBody body) {
    QV_CO_TRY(const auto id, co_await add_user(state, std::move(body)));
    co_return http::write_reply(id, "created");
}

asio::awaitable<http::ApiResult<http::Reply>> update_user(const http::AppState& state, http::Request& request,
                                                          records::UpdateBody body) {
    // The acting user lets the service refuse changes to the own account; the presented session is
    // the one spared when a deactivation ends sessions.
    QV_CO_CHECK(co_await change_user(*state.pool, std::string(request.param("id")), acting_admin(request),
                                     std::move(body), std::string(presented_session_id(request))));
    co_return http::json_text_ok(records::object_text("status", "updated"));
}

// No session id is handed on, unlike in update_user: deletion removes all sessions of the target
// and spares none.
asio::awaitable<http::ApiResult<http::Reply>> delete_user(const http::AppState& state, http::Request& request) {
    QV_CO_CHECK(co_await remove_user_account(*state.pool, std::string(request.param("id")), acting_admin(request)));
    co_return http::json_text_ok(records::object_text("status", "deleted"));
}

asio::awaitable<http::ApiResult<http::Reply>> set_user_password(const http::AppState& state, http::Request& request,
                                                                records::PasswordBody body) {
    // The acting user is not passed, because resetting the own password is allowed; the session id
    // keeps the caller logged in afterwards.
    QV_CO_CHECK(co_await reset_password(state, std::string(request.param("id")), std::move(body.password),
                                        std::string(presented_session_id(request))));
    co_return http::json_text_ok(records::object_text("status", "password_reset"));
}

// A new route must name `administrator` here as well, since its handler would otherwise run
// unchecked. The `:id` in a path has to match the name the handlers give to request.param.
// Handlers with a body parameter go through with_body, the others through answer.
http::Router user_routes() {
    using enum http::Caller;
    http::Router router;
    router.get("/api/v1/users", administrator, http::answer(list_users));
    router.post("/api/v1/users", administrator, http::with_body<records::users::CreateBody>(create_user));
    router.put("/api/v1/users/:id", administrator, http::with_body<records::UpdateBody>(update_user));
    router.del("/api/v1/users/:id", administrator, http::answer(delete_user));
    router.post("/api/v1/users/:id/password", administrator, http::with_body<records::PasswordBody>(set_user_password));
    return router;
}

}  // namespace quorvane::access
