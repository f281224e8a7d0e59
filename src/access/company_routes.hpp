#pragma once
// The companies (administrations) of the installation.
//
//   GET  /api/v1/companies              -> items: {id, name}, "system" left out
//   POST /api/v1/companies {"name"}     -> id "adm-<8 hex>", name (trimmed), status "created"
//
// Creating needs an administrator; the new company gets the built-in dunning
// ladder in the same transaction as its row.
#include <string>

#include "http/api_error.hpp"
#include "http/router.hpp"
#include "records/access_records.hpp"

namespace quorvane::access {

// "adm-" and the first 8 hex digits of a new random UUID.
std::string new_company_id();

boost::asio::awaitable<http::ApiResult<http::Reply>> list_companies(const http::AppState& state,
                                                                    http::Request& request);
boost::asio::awaitable<http::ApiResult<http::Reply>> create_company(const http::AppState& state, http::Request& request,
                                                                    records::companies::CreateBody body);

http::Router company_routes();

}  // namespace quorvane::access
