#pragma once
// Listing and creating the companies (administrations) of the installation, as
// the company routes do it.
//
//   QV_CO_TRY(auto company, co_await access::add_company(pool, name, seed_new_company));
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "access/rows.hpp"
#include "http/api_error.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::storage {
class Pool;
}

namespace quorvane::access {

// What a new company gets beside its row, in the transaction that stores the row:
// the composition root hands in the seeding of the dunning ladder (access cannot
// call dunning, which reaches access through documents and branding).
using CompanySeeding = std::function<storage::Result<void>(storage::Connection& conn, std::string_view company_id)>;

// "adm-" and the first 8 hex digits of a new random UUID.
std::string new_company_id();

// Every company but "system", by name in byte order.
boost::asio::awaitable<http::ApiResult<std::vector<Company>>> load_companies(storage::Pool& pool);

// Creates a company named `name` with white space around it trimmed (Validation
// "error.company.name_required" when nothing is left), under a fresh id from
// `new_id` and with what `seed` adds. Each try is a transaction of its own; an id
// that is taken already is replaced by the next one. The stored company.
boost::asio::awaitable<http::ApiResult<Company>> add_company(storage::Pool& pool, std::string name, CompanySeeding seed,
                                                             std::function<std::string()> new_id = new_company_id);

}  // namespace quorvane::access
