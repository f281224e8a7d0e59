#pragma once
// The companies (administrations) of the installation. Company "system" is
// internal and never listed.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::storage {

class Pool;

struct CompanyRow {
    std::string id;
    std::string name;
};

// Every company but "system", by name in byte order.
boost::asio::awaitable<Result<std::vector<CompanyRow>>> list_companies(Pool& pool);

// Stores the company with the built-in dunning ladder, in the caller's transaction.
// False, with nothing written, when a company already has the id.
Result<bool> insert_company(Connection& conn, std::string_view id, std::string_view name);

// Creates a company under a fresh id from `new_id`, each try in a transaction of
// its own; an id that is taken already is replaced by the next one. Gives the id.
boost::asio::awaitable<Result<std::string>> create_company(Pool& pool, std::string name,
                                                           std::function<std::string()> new_id);

}  // namespace quorvane::storage
