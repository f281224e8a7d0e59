#pragma once
// Table `companies`: the companies (administrations) of the installation. Company
// "system" is internal and never listed. The Connection forms open no
// transaction, so that the caller can join them with its other writes.
//
//   QV_TRY(bool created, access::insert_company(conn, company));   // false: the id is taken
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/rows.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"
#include "storage/pool.hpp"

namespace quorvane::access {

// Every company but "system", by name in byte order.
boost::asio::awaitable<storage::Result<std::vector<Company>>> select_companies(storage::Pool& pool);

// Stores the company row; false, with nothing written, when a company already has
// the id.
storage::Result<bool> insert_company(storage::Connection& conn, const Company& company);

// Stores the company row unless a company has the id (INSERT OR IGNORE): an
// existing row keeps its name.
storage::Result<void> insert_company_if_missing(storage::Connection& conn, std::string_view id, std::string_view name);

}  // namespace quorvane::access
