#include "access/user_routes.hpp"

#include "access/passwords.hpp"
#include "access/service.hpp"
#include "access/session_check.hpp"
#include "common/ids.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "http/app_state.hpp"
#include "http/extract.hpp"
#include "records/json_writer.hpp"
#include "storage/pool.hpp"

namespace quorvane::access {
namespace {

namespace asio = boost::asio;
using storage::Connection;

constexpr std::size_t min_password_bytes = 8;

// A trimmed address; nothing left means none.
std::optional<std::string> email_or_none(const std::optional<std::string>& email) {
    const auto trimmed = email ? trim_white_space(*email) : std::string_view{};
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
}

bool is_self(const std::optional<std::string>& current_user, std::string_view id) {
    return current_user && *current_user == id;
}

// Refuses a change that would leave no other active administrator.
http::ApiResult<void> keep_an_admin(Connection& conn) {
    QV_TRY(const auto admins, access::count_active_admins(conn));
    if (admins < 2) return std::unexpected(http::validation_error("error.user.last_admin"));
    return {};
}

// The refusals come before the first write, so a refused update changes nothing.
http::ApiResult<void> apply_update(Connection& conn, const std::string& id,
                                   const std::optional<std::string>& current_user, const records::UpdateBody& body,
                                   std::string_view caller_session) {
    QV_TRY(const bool exists, access::user_exists(conn, id));
    if (!exists) return std::unexpected(http::not_found("User", id));

    QV_TRY(const bool target_is_admin, access::user_is_admin(conn, id));
    const bool deactivate = body.active.has_value() && !*body.active;
    const bool demote = target_is_admin && body.is_admin.has_value() && !*body.is_admin;
    if (is_self(current_user, id) && (deactivate || demote))
        return std::unexpected(http::validation_error("error.user.self_change"));
    if (demote || (target_is_admin && deactivate)) QV_CHECK(keep_an_admin(conn));

    if (body.email) QV_CHECK(access::set_user_email(conn, id, email_or_none(body.email)));
    if (body.active) {
        QV_CHECK(access::set_user_active(conn, id, *body.active));
        if (deactivate) QV_CHECK(access::end_other_sessions(conn, id, caller_session));
    }
    if (body.is_admin) QV_CHECK(access::set_user_admin(conn, id, *body.is_admin));
    return {};
}

http::ApiResult<void> apply_delete(Connection& conn, const std::string& id,
                                   const std::optional<std::string>& current_user) {
    QV_TRY(const bool exists, access::user_exists(conn, id));
    if (!exists) return std::unexpected(http::not_found("User", id));
    if (is_self(current_user, id)) return std::unexpected(http::validation_error("error.user.self_delete"));
    QV_TRY(const bool target_is_admin, access::user_is_admin(conn, id));
    if (target_is_admin) QV_CHECK(keep_an_admin(conn));
    QV_CHECK(access::remove_user(conn, id));
    return {};
}

http::ApiResult<void> apply_password(Connection& conn, const std::string& id, const std::string& password_hash,
                                     std::string_view caller_session) {
    QV_CHECK(access::set_user_password_hash(conn, id, password_hash));
    QV_CHECK(access::end_other_sessions(conn, id, caller_session));
    return {};
}

// Hashes the password and stores the user under a new id; gives the id.
asio::awaitable<http::ApiResult<std::string>> add_user(const http::AppState& state, std::string username,
                                                       records::users::CreateBody body) {
    QV_CO_TRY(auto hash, co_await hash_password_off_io(state, std::move(body.password)));
    access::User user{.id = new_uuid_hex(),
                      .username = std::move(username),
                      .password_hash = std::move(hash),
                      .email = email_or_none(body.email),
                      .active = true};
    const std::string id = user.id;
    QV_CO_CHECK(co_await access::insert_user(*state.pool, std::move(user), body.is_admin));
    co_return id;
}

}  // namespace

nlohmann::json user_json(const access::ListedUser& listed) {
    nlohmann::json out = nlohmann::json::object();
    records::json_field_bool(out, "active", listed.user.active);
    records::json_field_opt_string(out, "email", listed.user.email);
    records::json_field_string(out, "id", listed.user.id);
    records::json_field_bool(out, "is_admin", listed.is_admin);
    records::json_field_string(out, "username", listed.user.username);
    return out;
}

asio::awaitable<http::ApiResult<http::Reply>> list_users(const http::AppState& state, http::Request& request) {
    QV_CO_CHECK(co_await require_admin(state, request));
    QV_CO_TRY(const auto users, co_await access::select_users(*state.pool));
    nlohmann::json items = nlohmann::json::array();
    for (const auto& user : users) items.push_back(user_json(user));
    co_return http::json_ok({{"items", std::move(items)}});
}

asio::awaitable<http::ApiResult<http::Reply>> create_user(const http::AppState& state, http::Request& request,
                                                          records::users::CreateBody body) {
    QV_CO_CHECK(co_await require_admin(state, request));

    const std::string username(trim_white_space(body.username));
    if (username.empty()) co_return std::unexpected(http::validation_error("error.user.name_required"));
    if (body.password.size() < min_password_bytes)
        co_return std::unexpected(http::validation_error("error.user.password_weak"));
    QV_CO_TRY(const bool taken, co_await access::username_exists(*state.pool, username));
    if (taken) co_return std::unexpected(http::already_exists("User", username));

    QV_CO_TRY(const auto id, co_await add_user(state, username, std::move(body)));
    co_return http::write_reply(id, "created");
}

asio::awaitable<http::ApiResult<http::Reply>> update_user(const http::AppState& state, http::Request& request,
                                                          records::UpdateBody body) {
    QV_CO_TRY(const auto admin, co_await require_admin(state, request));
    const std::string id(request.param("id"));
    const auto caller_session = presented_session_id(request);
    QV_CO_CHECK(co_await state.pool->transaction(
        [&](Connection& conn) { return apply_update(conn, id, admin, body, caller_session); }));
    co_return http::json_ok({{"status", "updated"}});
}

asio::awaitable<http::ApiResult<http::Reply>> delete_user(const http::AppState& state, http::Request& request) {
    QV_CO_TRY(const auto admin, co_await require_admin(state, request));
    const std::string id(request.param("id"));
    QV_CO_CHECK(co_await state.pool->transaction([&](Connection& conn) { return apply_delete(conn, id, admin); }));
    co_return http::json_ok({{"status", "deleted"}});
}

asio::awaitable<http::ApiResult<http::Reply>> set_user_password(const http::AppState& state, http::Request& request,
                                                                records::PasswordBody body) {
    QV_CO_CHECK(co_await require_admin(state, request));

    const std::string id(request.param("id"));
    QV_CO_TRY(const bool exists, co_await access::user_exists(*state.pool, id));
    if (!exists) co_return std::unexpected(http::not_found("User", id));
    if (body.password.size() < min_password_bytes)
        co_return std::unexpected(http::validation_error("error.user.password_weak"));

    QV_CO_TRY(const auto hash, co_await hash_password_off_io(state, std::move(body.password)));
    const auto caller_session = presented_session_id(request);
    QV_CO_CHECK(co_await state.pool->transaction(
        [&](Connection& conn) { return apply_password(conn, id, hash, caller_session); }));
    co_return http::json_ok({{"status", "password_reset"}});
}

http::Router user_routes() {
    http::Router router;
    router.get("/api/v1/users", http::answer(list_users));
    router.post("/api/v1/users", http::with_body<records::users::CreateBody>(create_user));
    router.put("/api/v1/users/:id", http::with_body<records::UpdateBody>(update_user));
    router.del("/api/v1/users/:id", http::answer(delete_user));
    router.post("/api/v1/users/:id/password", http::with_body<records::PasswordBody>(set_user_password));
    return router;
}

}  // namespace quorvane::access
