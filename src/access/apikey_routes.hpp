#pragma once
// API keys of the integration API, for administrators only.
//
//   GET    /api/v1/api-keys?company_id=     -> items: {created_at, id, last_used_at, name, prefix, revoked}
//   POST   /api/v1/api-keys {"company_id"?, "name"}  -> id, name, prefix, token (the whole key, shown once)
//   DELETE /api/v1/api-keys/:id?company_id= -> status "revoked"
//
// What a key is and what is stored of it: access/apikey_service.hpp.
#include "http/api_error.hpp"
#include "http/message.hpp"
#include "http/router.hpp"
#include "access/access_records.hpp"
#include "records/query_records.hpp"

namespace quorvane::access {

boost::asio::awaitable<http::ApiResult<http::Reply>> list_api_keys(const http::AppState& state, http::Request& request,
                                                                   records::CompanyQuery query);
boost::asio::awaitable<http::ApiResult<http::Reply>> create_api_key(const http::AppState& state, http::Request& request,
                                                                    records::apikeys::CreateBody body);
boost::asio::awaitable<http::ApiResult<http::Reply>> revoke_api_key(const http::AppState& state, http::Request& request,
                                                                    records::CompanyQuery query);

http::Router apikey_routes();

}  // namespace quorvane::access
