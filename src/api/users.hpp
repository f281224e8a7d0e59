#pragma once
// User administration, for administrators only. Users are global: no route here
// reads `company_id`.
//
//   GET    /api/v1/users               -> items: user_json of every user
//   POST   /api/v1/users               {"username","password","email"?,"is_admin"?} -> id, status "created"
//   PUT    /api/v1/users/:id           {"email"?,"is_admin"?,"active"?}             -> status "updated"
//   DELETE /api/v1/users/:id                                                        -> status "deleted"
//   POST   /api/v1/users/:id/password  {"password"}                                 -> status "password_reset"
//
// Nobody may deactivate, demote or delete the own account, and no change may
// leave fewer than one other active administrator behind. A new password or a
// deactivation ends the user's sessions (the caller's own excepted).
#include <nlohmann/json.hpp>

#include "api/http.hpp"
#include "api/router.hpp"
#include "records/access_records.hpp"
#include "storage/auth_store.hpp"

namespace quorvane::api::users {

// {active, email (null when none), id, is_admin, username}
nlohmann::json user_json(const storage::UserRow& user);

boost::asio::awaitable<Reply> list_users(const AppState& state, Request& request);
boost::asio::awaitable<Reply> create_user(const AppState& state, Request& request, records::users::CreateBody body);
boost::asio::awaitable<Reply> update_user(const AppState& state, Request& request, records::UpdateBody body);
boost::asio::awaitable<Reply> delete_user(const AppState& state, Request& request);
boost::asio::awaitable<Reply> set_user_password(const AppState& state, Request& request, records::PasswordBody body);

Router routes();

}  // namespace quorvane::api::users
