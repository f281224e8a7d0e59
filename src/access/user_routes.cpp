#include "access/user_routes.hpp"

#include "access/service.hpp"
#include "http/app_state.hpp"
#include "access/auth_routes.hpp"
#include "http/api_error.hpp"
#include "http/extract.hpp"
#include "access/session_check.hpp"
#include "common/ids.hpp"
#include "records/json_writer.hpp"
#include "storage/pool.hpp"
#include "access/admin_store.hpp"

namespace quorvane::access {
namespace {

namespace asio = boost::asio;
using storage::Connection;
using storage::Result;

constexpr std::size_t min_password_bytes = 8;

// A refusal found inside a transaction, before anything was written.
using Checked = std::expected<void, http::ApiError>;

Checked refuse(http::ApiError error) { return Checked(std::unexpect, std::move(error)); }

http::Reply answer(const Result<Checked>& outcome, std::string_view status) {
    if (!outcome) return http::error_response(http::storage_error(outcome.error()));
    if (!*outcome) return http::error_response(outcome->error());
    return http::json_ok({{"status", status}});
}

// A trimmed address; nothing left means none.
std::optional<std::string> email_or_none(const std::optional<std::string>& email) {
    const auto trimmed = email ? trim_white_space(*email) : std::string_view{};
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
}

bool is_self(const std::optional<std::string>& current_user, std::string_view id) {
    return current_user && *current_user == id;
}

// Refuses a change that would leave no other active administrator.
Result<Checked> keep_an_admin(Connection& conn) {
    auto admins = access::count_active_admins(conn);
    if (!admins) return std::unexpected(admins.error());
    if (*admins < 2) return refuse(http::validation_error("error.user.last_admin"));
    return Checked{};
}

Result<Checked> apply_update(Connection& conn, const std::string& id, const std::optional<std::string>& current_user,
                             const records::UpdateBody& body, std::string_view caller_session) {
    auto exists = access::user_exists(conn, id);
    if (!exists) return std::unexpected(exists.error());
    if (!*exists) return refuse(http::not_found("User", id));

    const bool target_is_admin = access::user_is_admin(conn, id).value_or(false);
    const bool deactivate = body.active.has_value() && !*body.active;
    const bool demote = target_is_admin && body.is_admin.has_value() && !*body.is_admin;
    if (is_self(current_user, id) && (deactivate || demote)) return refuse(http::validation_error("error.user.self_change"));
    if (demote || (target_is_admin && deactivate)) {
        auto kept = keep_an_admin(conn);
        if (!kept || !*kept) return kept;
    }

    if (body.email)
        if (auto done = access::set_user_email(conn, id, email_or_none(body.email)); !done)
            return std::unexpected(done.error());
    if (body.active) {
        if (auto done = access::set_user_active(conn, id, *body.active); !done) return std::unexpected(done.error());
        if (deactivate)
            if (auto done = access::end_other_sessions(conn, id, caller_session); !done)
                return std::unexpected(done.error());
    }
    if (body.is_admin)
        if (auto done = access::set_user_admin(conn, id, *body.is_admin); !done) return std::unexpected(done.error());
    return Checked{};
}

Result<Checked> apply_delete(Connection& conn, const std::string& id, const std::optional<std::string>& current_user) {
    auto exists = access::user_exists(conn, id);
    if (!exists) return std::unexpected(exists.error());
    if (!*exists) return refuse(http::not_found("User", id));
    if (is_self(current_user, id)) return refuse(http::validation_error("error.user.self_delete"));
    if (access::user_is_admin(conn, id).value_or(false)) {
        auto kept = keep_an_admin(conn);
        if (!kept || !*kept) return kept;
    }
    if (auto done = access::remove_user(conn, id); !done) return std::unexpected(done.error());
    return Checked{};
}

Result<Checked> apply_password(Connection& conn, const std::string& id, const std::string& password_hash,
                               std::string_view caller_session) {
    if (auto done = access::set_user_password_hash(conn, id, password_hash); !done)
        return std::unexpected(done.error());
    if (auto done = access::end_other_sessions(conn, id, caller_session); !done) return std::unexpected(done.error());
    return Checked{};
}

// Hashes the password and stores the user under a new id; gives the id.
asio::awaitable<std::expected<std::string, http::ApiError>> add_user(const http::AppState& state, std::string username,
                                                               records::users::CreateBody body) {
    auto hash = co_await hash_password_off_io(state, std::move(body.password));
    if (!hash) co_return std::unexpected(hash.error());
    access::NewUser user{.id = new_uuid_hex(),
                          .username = std::move(username),
                          .password_hash = std::move(*hash),
                          .email = email_or_none(body.email),
                          .is_admin = body.is_admin};
    auto inserted = co_await access::insert_user(*state.pool, user);
    if (!inserted) co_return std::unexpected(http::storage_error(inserted.error()));
    co_return user.id;
}

}  // namespace

nlohmann::json user_json(const access::UserRow& user) {
    nlohmann::json out = nlohmann::json::object();
    records::json_field_bool(out, "active", user.active);
    records::json_field_opt_string(out, "email", user.email);
    records::json_field_string(out, "id", user.id);
    records::json_field_bool(out, "is_admin", user.is_admin);
    records::json_field_string(out, "username", user.username);
    return out;
}

asio::awaitable<http::Reply> list_users(const http::AppState& state, http::Request& request) {
    auto admin = co_await require_admin(state, request);
    if (!admin) co_return http::error_response(admin.error());

    auto users = co_await access::select_users(*state.pool);
    if (!users) co_return http::error_response(http::storage_error(users.error()));
    nlohmann::json items = nlohmann::json::array();
    for (const auto& user : *users) items.push_back(user_json(user));
    co_return http::json_ok({{"items", std::move(items)}});
}

asio::awaitable<http::Reply> create_user(const http::AppState& state, http::Request& request, records::users::CreateBody body) {
    auto admin = co_await require_admin(state, request);
    if (!admin) co_return http::error_response(admin.error());

    const std::string username(trim_white_space(body.username));
    if (username.empty()) co_return http::error_response(http::validation_error("error.user.name_required"));
    if (body.password.size() < min_password_bytes)
        co_return http::error_response(http::validation_error("error.user.password_weak"));
    auto taken = co_await access::username_exists(*state.pool, username);
    if (!taken) co_return http::error_response(http::storage_error(taken.error()));
    if (*taken) co_return http::error_response(http::already_exists("User", username));

    auto id = co_await add_user(state, username, std::move(body));
    if (!id) co_return http::error_response(id.error());
    co_return http::json_ok({{"id", *id}, {"status", "created"}});
}

asio::awaitable<http::Reply> update_user(const http::AppState& state, http::Request& request, records::UpdateBody body) {
    auto admin = co_await require_admin(state, request);
    if (!admin) co_return http::error_response(admin.error());

    const std::string id(request.param("id"));
    const auto caller_session = presented_session_id(request);
    auto outcome = co_await state.pool->transaction(
        [&](Connection& conn) { return apply_update(conn, id, *admin, body, caller_session); });
    co_return answer(outcome, "updated");
}

asio::awaitable<http::Reply> delete_user(const http::AppState& state, http::Request& request) {
    auto admin = co_await require_admin(state, request);
    if (!admin) co_return http::error_response(admin.error());

    const std::string id(request.param("id"));
    auto outcome = co_await state.pool->transaction([&](Connection& conn) { return apply_delete(conn, id, *admin); });
    co_return answer(outcome, "deleted");
}

asio::awaitable<http::Reply> set_user_password(const http::AppState& state, http::Request& request, records::PasswordBody body) {
    auto admin = co_await require_admin(state, request);
    if (!admin) co_return http::error_response(admin.error());

    const std::string id(request.param("id"));
    auto exists = co_await access::user_exists(*state.pool, id);
    if (!exists) co_return http::error_response(http::storage_error(exists.error()));
    if (!*exists) co_return http::error_response(http::not_found("User", id));
    if (body.password.size() < min_password_bytes)
        co_return http::error_response(http::validation_error("error.user.password_weak"));

    auto hash = co_await hash_password_off_io(state, std::move(body.password));
    if (!hash) co_return http::error_response(hash.error());
    const auto caller_session = presented_session_id(request);
    auto outcome = co_await state.pool->transaction(
        [&](Connection& conn) { return apply_password(conn, id, *hash, caller_session); });
    co_return answer(outcome, "password_reset");
}

http::Router user_routes() {
    http::Router router;
    router.get("/api/v1/users", list_users);
    router.post("/api/v1/users", http::with_body<records::users::CreateBody>(create_user));
    router.put("/api/v1/users/:id", http::with_body<records::UpdateBody>(update_user));
    router.del("/api/v1/users/:id", delete_user);
    router.post("/api/v1/users/:id/password", http::with_body<records::PasswordBody>(set_user_password));
    return router;
}

}  // namespace quorvane::access
