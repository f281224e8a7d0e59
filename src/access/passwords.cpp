/*
 * Runs Argon2 hashing and checking as jobs on state.blocking. Both coroutines take their texts by
 * value, because the jobs capture by reference and need them alive in the coroutine frame until
 * they finish.
 */
#include "access/passwords.hpp"

#include "auth/password.hpp"
#include "common/blocking.hpp"

namespace quorvane::access {

boost::asio::awaitable<http::ApiResult<std::string>> hash_password_off_io(const http::AppState& state,
                                                                          std::string password) {
    auto hash = co_await run_blocking(state.blocking, [&] { return quorvane::auth::hash_password(password); });
    if (!hash) co_return std::unexpected(http::auth_failed(hash.error().message));
    co_return std::move(*hash);
}

boost::asio::awaitable<bool> password_matches(const http::AppState& state, std::string password,
                                              std::string stored_hash) {
    auto matches =
        co_await run_blocking(state.blocking, [&] { return quorvane::auth::verify_password(password, stored_hash); });
    // An error from the check becomes false too, so callers cannot tell it from a wrong password.
    co_return matches.value_or(false);
}

}  // namespace quorvane::access
