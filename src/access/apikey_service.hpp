#pragma once
// API keys of the integration API as the key routes handle them; the routes check
// first that the caller is an administrator.
//
//   QV_CO_TRY(auto key, co_await access::add_api_key(state, company, body.name));
//   // key.token: the whole key, the only time it is shown
//
// A key is "zdw_" + id (32 hex digits) + "_" + secret (64 hex digits) (see
// key_product_prefix in access/service.hpp). Only an Argon2id hash of the secret
// is stored, with the display prefix "zdw_" + the first six digits of the id + "…".
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/rows.hpp"
#include "http/api_error.hpp"
#include "http/message.hpp"

namespace quorvane::storage {
class Pool;
}

namespace quorvane::access {

// The whole key text a client presents.
std::string key_text(std::string_view id, std::string_view secret);
// What lists show of a key: "zdw_", the first six characters of the id, "…".
std::string display_prefix(std::string_view id);

// A key just made: the only time its whole text (`token`) is known.
struct NewApiKey {
    std::string id;
    std::string name;
    std::string prefix;
    std::string token;
};

// Every key of the company, revoked ones included, newest first.
boost::asio::awaitable<http::ApiResult<std::vector<ApiKey>>> load_api_keys(storage::Pool& pool, std::string company_id);

// Makes a key of the company under a new id and secret, named `name` with white
// space around it trimmed; Validation "error.apikey.name_required" when no name
// is left.
boost::asio::awaitable<http::ApiResult<NewApiKey>> add_api_key(const http::AppState& state, std::string company_id,
                                                               std::optional<std::string> name);

// Marks the company's key revoked and forgets that its secret was checked, so the
// next request with it is refused; NotFound "ApiKey" when the company has no key
// with this id.
boost::asio::awaitable<http::ApiResult<void>> revoke_key(const http::AppState& state, std::string company_id,
                                                         std::string id);

}  // namespace quorvane::access
