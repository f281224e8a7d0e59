#pragma once
// Logging in and out, the current user and the single-user flag, plus the pieces
// of access that the user administration and the companies share: Argon2 work
// off the I/O threads and the trimming of names.
//
//   POST /api/v1/auth/login   {"username","password"} -> is_admin, session_id, username
//   POST /api/v1/auth/logout                          -> status "logged_out"
//   GET  /api/v1/auth/me                              -> is_admin, single_user, username
//   GET  /api/v1/auth/mode                            -> single_user
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "http/api_error.hpp"
#include "http/message.hpp"
#include "http/router.hpp"
#include "common/white_space.hpp"
#include "records/access_records.hpp"

namespace quorvane::access {

// Names and ids are trimmed with the common Unicode white-space trim.
using quorvane::trim_white_space;

// Argon2 runs on the blocking pool (as many at once as it has threads), never on
// an I/O thread; the caller resumes on its own executor.
boost::asio::awaitable<std::expected<std::string, http::ApiError>> hash_password_off_io(const http::AppState& state,
                                                                                  std::string password);
// False for a wrong password and for a stored text that is no hash.
boost::asio::awaitable<bool> password_matches(const http::AppState& state, std::string password, std::string stored_hash);


// Hours a new session lives, from setting `session_duration_hours`: an optional
// sign and decimal digits only; anything else, and any value below 1, gives 24.
// Values beyond a hundred years are cut to a hundred years.
std::int64_t session_lifetime_hours(std::string_view setting);

boost::asio::awaitable<http::Reply> login(const http::AppState& state, http::Request& request, records::LoginBody body);
boost::asio::awaitable<http::Reply> logout(const http::AppState& state, http::Request& request);
boost::asio::awaitable<http::Reply> current_user(const http::AppState& state, http::Request& request);
boost::asio::awaitable<http::Reply> auth_mode(const http::AppState& state, http::Request& request);

http::Router auth_routes();

}  // namespace quorvane::access
