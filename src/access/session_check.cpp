/*
 * Lets a request through to `next` or answers it here. Outside single-user mode the header's
 * session id is looked up against the current time, and the user found is attached before the
 * handler runs, which may then rely on it.
 */
#include "access/session_check.hpp"

#include <algorithm>

#include "access/store.hpp"
#include "common/dates.hpp"
#include "http/api_error.hpp"
#include "http/app_state.hpp"
#include "http/error_reply.hpp"
#include "records/error_catalogue.hpp"

namespace quorvane::access {
namespace {

// Bytes above 126 fail whether char is signed (they are negative) or unsigned.
bool usable_header_byte(char c) { return c == '\t' || (c >= 32 && c <= 126); }

http::Reply unauthorized() {
    return http::error_key_reply(http::status::unauthorized, records::error_keys::unauthorized);
}

}  // namespace

std::string_view presented_session_id(const http::Request& request) {
    const auto value = request.header("x-session-id");
    return std::all_of(value.begin(), value.end(), usable_header_byte) ? value : std::string_view{};
}

boost::asio::awaitable<http::Reply> require_session(const http::AppState& state, http::Request& request,
                                                    const http::Handler& next) {
    // No user is attached on this path, so handlers must not count on request.user in this mode.
    if (state.single_user) co_return co_await next(state, request);

    const auto session_id = presented_session_id(request);
    if (session_id.empty()) co_return unauthorized();
    auto user = co_await access::find_session_user(*state.pool, std::string(session_id), now_time_text());
    // A failed lookup says nothing about the session: neither 401 nor "not an administrator".
    if (!user) co_return http::error_response(request, user.error());
    if (!*user) co_return unauthorized();
    // The outer star opens the lookup's result, the inner one the optional user; both were checked
    // above.
    request.user = std::move(**user);
    co_return co_await next(state, request);
}

}  // namespace quorvane::access
