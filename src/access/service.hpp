#pragma once
// What other areas ask of access: whose an integration API key is, and the
// companies and their names.
//
//   QV_CO_TRY(auto company, co_await access::verify_api_key(state, key_id, secret));
//   // company: the key's company, or none when the key is not accepted
//
// Who may call a route is declared with the route (http/caller.hpp); the user
// of a session is on the request, attached by the session check
// (access/session_check.hpp).
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/api_error.hpp"
#include "http/message.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::storage {
class Pool;
}

namespace quorvane::access {

// An API key's text: key_product_prefix, the key id (32 hex digits), "_", the
// secret (64 hex digits).
inline constexpr std::string_view key_product_prefix = "zdw_";

// The company of the live (unrevoked) key `id` whose secret is `secret`; none for
// an unknown or revoked key and for a secret that does not match. An accepted key
// records its time of use; a failed write of it refuses nothing. The key's row is
// read every time; the Argon2id check of its secret runs only for a key text
// not accepted before in this process (state.api_keys), and revoking forgets it.
// Errors: the key lookup failed, Storage.
boost::asio::awaitable<http::ApiResult<std::optional<std::string>>> verify_api_key(const http::AppState& state,
                                                                                   std::string_view id,
                                                                                   std::string_view secret);

// The ids of every company but "system" (background work that runs per company).
boost::asio::awaitable<http::ApiResult<std::vector<std::string>>> company_ids(storage::Pool& pool);

// The company's display name as stored; none when the company has no row. On the
// caller's connection, so that it can share one with the caller's other reads.
storage::Result<std::optional<std::string>> company_name(storage::Connection& conn, std::string_view company_id);

// Renames the company; a company without a row is left as it is (no error). On the
// caller's connection and in its transaction, so that a save stores the name
// together with its other writes.
storage::Result<void> rename_company(storage::Connection& conn, std::string_view company_id, std::string_view name);

}  // namespace quorvane::access
