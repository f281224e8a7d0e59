#pragma once
// The companies (administrations) of the installation.
//
//   GET  /api/v1/companies              -> items: {id, name}, "system" left out
//   POST /api/v1/companies {"name"}     -> id "adm-<8 hex>", name (trimmed), status "created"
//
// Creating needs an administrator; the new company gets what `seed_new_company`
// adds (the built-in dunning ladder) in the same transaction as its row.
//
//   api.merge(access::company_routes(dunning::seed_default_levels));
#include "access/company_service.hpp"
#include "http/api_error.hpp"
#include "http/router.hpp"
#include "access/access_records.hpp"

namespace quorvane::access {

boost::asio::awaitable<http::ApiResult<http::Reply>> list_companies(const http::AppState& state,
                                                                    http::Request& request);
boost::asio::awaitable<http::ApiResult<http::Reply>> create_company(const http::AppState& state, http::Request& request,
                                                                    records::companies::CreateBody body,
                                                                    CompanySeeding seed_new_company);

http::Router company_routes(CompanySeeding seed_new_company);

}  // namespace quorvane::access
