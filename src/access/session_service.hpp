#pragma once
// Logging in and out as the auth routes do it: a session for a user who presents
// the right name and password, and its end.
//
//   QV_CO_TRY(auto login, co_await access::log_in(state, body.username, body.password));
//   // login.session_id: the id the client presents from now on
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/api_error.hpp"
#include "http/message.hpp"

namespace quorvane::storage {
class Pool;
}

namespace quorvane::access {

// Hours a new session lives, from setting `session_duration_hours`: an optional
// sign and decimal digits only; anything else, and any value below 1, gives 24.
// Values beyond a hundred years are cut to a hundred years.
std::int64_t session_lifetime_hours(std::string_view setting);

struct Login {
    std::string session_id;
    bool is_admin = false;
};

// Opens a session for the active user named `username` (white space around it
// trimmed) whose password is `password`, with the configured lifetime. Refused:
// RateLimited "login" after too many failed tries of that name, AuthFailed "login"
// for an unknown or inactive user and a wrong password. Once the session is
// stored, a failed look at the user's groups only costs the administrator flag.
boost::asio::awaitable<http::ApiResult<Login>> log_in(const http::AppState& state, std::string username,
                                                      std::string password);

// Ends the session with this id; an empty id, or one without a session, ends
// nothing.
boost::asio::awaitable<http::ApiResult<void>> log_out(storage::Pool& pool, std::string session_id);

}  // namespace quorvane::access
