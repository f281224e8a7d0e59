#pragma once
// The companies (administrations) of the installation.
//
//   GET  /api/v1/companies              -> items: {id, name}, "system" left out
//   POST /api/v1/companies {"name"}     -> id "adm-<8 hex>", name (trimmed), status "created"
//
// Creating needs an administrator; the new company gets the built-in dunning
// ladder in the same transaction as its row.
#include <string>

#include "api/http.hpp"
#include "records/access_records.hpp"

namespace quorvane::api {

// "adm-" and the first 8 hex digits of a new random UUID.
std::string new_company_id();

boost::asio::awaitable<Reply> list_companies(const AppState& state, Request& request);
boost::asio::awaitable<Reply> create_company(const AppState& state, Request& request,
                                             records::companies::CreateBody body);

}  // namespace quorvane::api
