#pragma once
// What other areas ask of access: whether the caller is an administrator.
//
//   QV_CO_TRY(auto admin, co_await access::require_admin(state, request));
//   // admin: the administrator's user id, or none in single-user mode
//
// No middleware: each handler that needs it calls it first, after its body was read.
#include <expected>
#include <optional>
#include <string>

#include "http/api_error.hpp"
#include "http/message.hpp"

namespace quorvane::access {

// The current administrator's id; none in single-user mode (nothing is read then).
// Errors: no live session, AuthFailed "unauthorized" (401); the session lookup
// failed, Storage (500); no member of "Admin", or that lookup failed,
// AccessDenied "error.forbidden" (403).
boost::asio::awaitable<std::expected<std::optional<std::string>, http::ApiError>> require_admin(const http::AppState& state,
                                                                                          const http::Request& request);

}  // namespace quorvane::access
