/*
 * Decides whether a request may act as administrator, in two lookups: the session gives the user
 * id, and that id gives the administrator flag. Success carries the id, or none in single-user
 * mode.
 */
#include "api/admin_guard.hpp"

#include "api/app_state.hpp"
#include "api/session_check.hpp"
#include "common/dates.hpp"
#include "storage/auth_store.hpp"
#include "storage/users_check.hpp"

namespace quorvane::api {

boost::asio::awaitable<std::expected<std::optional<std::string>, ApiError>> require_admin(const AppState& state,
                                                                                          const Request& request) {
    using Outcome = std::expected<std::optional<std::string>, ApiError>;
    // Success with an empty value, so callers must not take a missing id for a refusal.
    if (state.single_user) co_return std::optional<std::string>{};

    // An empty id still goes to the lookup, which finds no session for it.
    auto user =
        co_await storage::session_user(*state.pool, std::string(presented_session_id(request)), now_time_text());
    if (!user) co_return Outcome(std::unexpect, storage_error(user.error()));
    if (!*user) co_return Outcome(std::unexpect, auth_failed("unauthorized"));

    auto admin = co_await storage::user_is_admin(*state.pool, **user);
    // A failed lookup is refused just like a plain no, so an error never lets anyone through.
    if (!admin || !*admin) co_return Outcome(std::unexpect, access_denied("error.forbidden"));
    co_return std::move(*user);
}

}  // namespace quorvane::api
