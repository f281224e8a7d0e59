/*
 * Decides whether a request may go on where an administrator is required, from the application's
 * mode and the user on the request.
 */
#include "http/admin_check.hpp"

#include "http/app_state.hpp"
#include "records/error_catalogue.hpp"

namespace quorvane::http {

ApiResult<void> require_admin(const AppState& state, const Request& request) {
    // Comes first, since the next test would refuse a request without a user.
    if (state.single_user) return {};
    if (!request.user) return std::unexpected(auth_failed("unauthorized"));
    if (!request.user->is_admin) return std::unexpected(access_denied(records::error_keys::forbidden));
    return {};
}

ApiResult<void> admit_caller(const AppState& state, const Request& request) {
    if (request.caller != Caller::administrator) return {};
    return require_admin(state, request);
}

}  // namespace quorvane::http
