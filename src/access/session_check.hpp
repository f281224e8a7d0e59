#pragma once
// The access check of the browser API: the outermost layer around every route.
//
//   api.wrap(require_session);
//   ...
//   const auto& user = *request.user;   // in a handler behind the check: id, name, is_admin
//
// In single-user mode everything passes and nothing is looked up. Otherwise the
// health check, login, the mode query and the integration API (which checks its
// own keys) pass, and every other /api/v1 path needs header `x-session-id` naming
// a live session; anything else gets 401 {"error_key":"error.unauthorized"}. The
// session is looked up once, here, with the user's name and administrator flag,
// and attached to the request as `request.user`. A lookup that fails is no
// verdict on the session: 500 {"error_key":"error.internal"}.
#include <string_view>

#include "http/message.hpp"

namespace quorvane::access {

// The session id a request presents: the first `x-session-id` header, exactly as
// sent. Empty when absent or when a byte is neither a tab nor visible ASCII.
std::string_view presented_session_id(const http::Request& request);

// Whether a raw request path (undecoded, without the query) passes without a session.
bool passes_without_session(std::string_view raw_path);

boost::asio::awaitable<http::Reply> require_session(const http::AppState& state, http::Request& request,
                                                    const http::Handler& next);

}  // namespace quorvane::access
