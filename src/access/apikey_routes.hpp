#pragma once
// API keys of the integration API, for administrators only.
//
//   GET    /api/v1/api-keys?company_id=     -> items: {created_at, id, last_used_at, name, prefix, revoked}
//   POST   /api/v1/api-keys {"company_id"?, "name"}  -> id, name, prefix, token (the whole key, shown once)
//   DELETE /api/v1/api-keys/:id?company_id= -> status "revoked"
//
// A key is "zdw_" + id (32 hex digits) + "_" + secret (64 hex digits) (see
// key_product_prefix in access/service.hpp). Only an Argon2id hash of the secret
// is stored, with the display prefix "zdw_" + the first six digits of the id + "…".
#include <string>
#include <string_view>

#include "http/api_error.hpp"
#include "http/message.hpp"
#include "http/router.hpp"
#include "records/access_records.hpp"
#include "records/query_records.hpp"

namespace quorvane::access {

// The whole key text a client presents.
std::string key_text(std::string_view id, std::string_view secret);
// What lists show of a key: "zdw_", the first six characters of the id, "…".
std::string display_prefix(std::string_view id);

boost::asio::awaitable<http::ApiResult<http::Reply>> list_api_keys(const http::AppState& state, http::Request& request,
                                                                   records::CompanyQuery query);
boost::asio::awaitable<http::ApiResult<http::Reply>> create_api_key(const http::AppState& state, http::Request& request,
                                                                    records::apikeys::CreateBody body);
boost::asio::awaitable<http::ApiResult<http::Reply>> revoke_api_key(const http::AppState& state, http::Request& request,
                                                                    records::CompanyQuery query);

http::Router apikey_routes();

}  // namespace quorvane::access
