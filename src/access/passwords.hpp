#pragma once
// Argon2 work of access (user passwords, API-key secrets) off the I/O threads.
//
//   QV_CO_TRY(auto hash, co_await hash_password_off_io(state, password));
//   if (!co_await password_matches(state, presented, stored_hash)) ...
//
// Argon2 runs on the blocking pool (as many at once as it has threads), never on
// an I/O thread; the caller resumes on its own executor.
#include <boost/asio/awaitable.hpp>
#include <string>

#include "http/api_error.hpp"
#include "http/app_state.hpp"

namespace quorvane::access {

// The Argon2id hash of `password`; a hashing failure is AuthFailed.
boost::asio::awaitable<http::ApiResult<std::string>> hash_password_off_io(const http::AppState& state,
                                                                          std::string password);

// False for a wrong password and for a stored text that is no hash.
boost::asio::awaitable<bool> password_matches(const http::AppState& state, std::string password,
                                              std::string stored_hash);

}  // namespace quorvane::access
