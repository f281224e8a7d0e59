#pragma once
// Logging in and out, the current user and the single-user flag.
//
//   POST /api/v1/auth/login   {"username","password"} -> is_admin, session_id, username
//   POST /api/v1/auth/logout                          -> status "logged_out"
//   GET  /api/v1/auth/me                              -> is_admin, single_user, username
//   GET  /api/v1/auth/mode                            -> single_user
//
// The current user is the one the session check attached to the request; logout
// ends the session the request presents (access/session_service.hpp).
#include "http/api_error.hpp"
#include "http/message.hpp"
#include "http/router.hpp"
#include "access/access_records.hpp"

namespace quorvane::access {

boost::asio::awaitable<http::ApiResult<http::Reply>> login(const http::AppState& state, http::Request& request,
                                                           records::LoginBody body);
boost::asio::awaitable<http::ApiResult<http::Reply>> logout(const http::AppState& state, http::Request& request);
boost::asio::awaitable<http::ApiResult<http::Reply>> current_user(const http::AppState& state, http::Request& request);
boost::asio::awaitable<http::ApiResult<http::Reply>> auth_mode(const http::AppState& state, http::Request& request);

http::Router auth_routes();

}  // namespace quorvane::access
