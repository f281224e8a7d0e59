#pragma once
// The companies (administrations) of the installation. Company "system" is
// internal and never listed.
//
//   QV_CO_TRY(auto id, co_await access::store_new_company(pool, name, new_company_id));
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/connection.hpp"
#include "storage/error.hpp"
#include "storage/pool.hpp"

namespace quorvane::access {

// A row of table `companies`, as far as it is read here.
struct Company {
    std::string id;
    std::string name;
};

// Every company but "system", by name in byte order.
boost::asio::awaitable<storage::Result<std::vector<Company>>> select_companies(storage::Pool& pool);

// Stores the company with the built-in dunning ladder, in the caller's transaction.
// False, with nothing written, when a company already has the id.
storage::Result<bool> insert_company(storage::Connection& conn, const Company& company);

// Creates a company under a fresh id from `new_id`, each try in a transaction of
// its own; an id that is taken already is replaced by the next one. Gives the id.
boost::asio::awaitable<storage::Result<std::string>> store_new_company(storage::Pool& pool, std::string name,
                                                                       std::function<std::string()> new_id);

}  // namespace quorvane::access
