#pragma once
// User administration, for administrators only. Users are global: no route here
// reads `company_id`.
//
//   GET    /api/v1/users               -> items: user_text of every user
//   POST   /api/v1/users               {"username","password","email"?,"is_admin"?} -> id, status "created"
//   PUT    /api/v1/users/:id           {"email"?,"is_admin"?,"active"?}             -> status "updated"
//   DELETE /api/v1/users/:id                                                        -> status "deleted"
//   POST   /api/v1/users/:id/password  {"password"}                                 -> status "password_reset"
//
// Every route needs an administrator; what each operation allows and refuses is
// in access/user_service.hpp.
#include <string>

#include "access/access_records.hpp"
#include "access/rows.hpp"
#include "http/api_error.hpp"
#include "http/message.hpp"
#include "http/router.hpp"

namespace quorvane::access {

// {active, email (null when none), id, is_admin, username}
std::string user_text(const access::ListedUser& listed);

boost::asio::awaitable<http::ApiResult<http::Reply>> list_users(const http::AppState& state, http::Request& request);
boost::asio::awaitable<http::ApiResult<http::Reply>> create_user(const http::AppState& state, http::Request& request,
                                                                 records::users::CreateBody body);
boost::asio::awaitable<http::ApiResult<http::Reply>> update_user(const http::AppState& state, http::Request& request,
                                                                 records::UpdateBody body);
boost::asio::awaitable<http::ApiResult<http::Reply>> delete_user(const http::AppState& state, http::Request& request);
boost::asio::awaitable<http::ApiResult<http::Reply>> set_user_password(const http::AppState& state,
                                                                       http::Request& request,
                                                                       records::PasswordBody body);

http::Router user_routes();

}  // namespace quorvane::access
