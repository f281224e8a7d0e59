#pragma once
// The session check of the browser API: what the API's access layer runs in
// front of every route that needs a session (session and administrator routes).
//
//   co_return co_await require_session(state, request, next);
//   ...
//   const auto& user = *request.user;   // in a handler behind the check: id, name, is_admin
//
// In single-user mode everything passes and nothing is looked up. Otherwise the
// request needs header `x-session-id` naming a live session; anything else gets
// 401 {"error_key":"error.unauthorized"}. The session is looked up once, here,
// with the user's name and administrator flag, and attached to the request as
// `request.user`. A lookup that fails is no verdict on the session: 500
// {"error_key":"error.internal"}.
#include <string_view>

#include "http/message.hpp"

namespace quorvane::access {

// The session id a request presents: the first `x-session-id` header, exactly as
// sent. Empty when absent or when a byte is neither a tab nor visible ASCII.
std::string_view presented_session_id(const http::Request& request);

boost::asio::awaitable<http::Reply> require_session(const http::AppState& state, http::Request& request,
                                                    const http::Handler& next);

}  // namespace quorvane::access
