/*
 * Picks a check by request.caller and hands it `next`, so that the check decides whether the route
 * runs at all.
 */
#include "api/caller_check.hpp"

#include "access/session_check.hpp"
#include "integration/key_check.hpp"

namespace quorvane::api {

boost::asio::awaitable<http::Reply> check_caller(const http::AppState& state, http::Request& request,
                                                 const http::Handler& next) {
    switch (request.caller) {
        case http::Caller::none:
            // Leaves the switch for the plain call of next below; the other cases return from
            // inside it.
            break;
        case http::Caller::session:
        case http::Caller::administrator:
            co_return co_await access::require_session(state, request, next);
        case http::Caller::api_key:
            co_return co_await integration::require_api_key(state, request, next);
    }
    co_return co_await next(state, request);
}

}  // namespace quorvane::api
