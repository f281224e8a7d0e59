#pragma once
// The access layer of the API: the outermost layer around every route, its
// method-not-allowed answers included. It holds each request to what the
// route's entry declares (request.caller, set by the router):
//
//   none            passes;
//   session,
//   administrator   the session check (401 without a live session, outside
//                   single-user mode), access/session_check.hpp;
//   API key         the integration key check (401 without a valid key, in
//                   single-user mode too), integration/key_check.hpp.
//
// Whether the user is an administrator is asked later, once the route has read
// its query and body (http/extract.hpp): so the refusals come 401 first, then
// a query or body that does not fit (400, 422), then 403.
//
//   api.wrap(check_caller);
#include "http/message.hpp"

namespace quorvane::api {

boost::asio::awaitable<http::Reply> check_caller(const http::AppState& state, http::Request& request,
                                                 const http::Handler& next);

}  // namespace quorvane::api
