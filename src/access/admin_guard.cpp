/*
 * Decides whether a request may do administrator work: the presented session id is resolved to a
 * user id, then that user's group membership is looked up. It gives the user id on success,
 * otherwise the error to answer with.
 */
#include "access/service.hpp"

#include "http/app_state.hpp"
#include "access/session_check.hpp"
#include "common/dates.hpp"
#include "access/store.hpp"
#include "access/admin_store.hpp"

namespace quorvane::access {

boost::asio::awaitable<std::expected<std::optional<std::string>, http::ApiError>> require_admin(const http::AppState& state,
                                                                                          const http::Request& request) {
    using Outcome = std::expected<std::optional<std::string>, http::ApiError>;
    // Success without a user id: a caller must not take the empty optional for a refusal.
    if (state.single_user) co_return std::optional<std::string>{};

    // An empty id still goes to the lookup, which finds no session for it.
    auto user =
        co_await access::session_user(*state.pool, std::string(presented_session_id(request)), now_time_text());
    if (!user) co_return Outcome(std::unexpect, http::storage_error(user.error()));
    if (!*user) co_return Outcome(std::unexpect, http::auth_failed("unauthorized"));

    auto admin = co_await access::user_is_admin(*state.pool, **user);
    // A failed lookup refuses like a missing membership, while a failed session lookup above
    // answers as a storage error.
    if (!admin || !*admin) co_return Outcome(std::unexpect, http::access_denied("error.forbidden"));
    co_return std::move(*user);
}

}  // namespace quorvane::access
