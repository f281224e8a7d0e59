#pragma once
// The administrator check, on the user that the session check attached to the
// request.
//
//   if (save.needs_admin) QV_CO_CHECK(http::require_admin(state, request));
//
// A route declared Caller::administrator never calls it itself: the route
// adapters (http/extract.hpp) ask admit_caller once the query and body are read,
// just before the handler runs. A handler calls require_admin only where what
// it was sent decides whether an administrator must send it.
#include "http/api_error.hpp"
#include "http/message.hpp"

namespace quorvane::http {

// Passes in single-user mode (there are no users to check) and for a user with
// `is_admin`. Errors: no user on the request, AuthFailed "unauthorized" (401);
// any other user, AccessDenied "error.forbidden" (403).
ApiResult<void> require_admin(const AppState& state, const Request& request);

// What the route's caller still asks once the route has read its input:
// require_admin on an administrator route, nothing on the others (the access
// layer checked their session or key before the route ran).
ApiResult<void> admit_caller(const AppState& state, const Request& request);

}  // namespace quorvane::http
