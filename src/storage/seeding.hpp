#pragma once
// The default settings of company "default", added on every start when missing
// (start-up calls this among the areas' own seeding, see api/seeding.hpp). A
// setting that is stored already is never changed.
#include <boost/asio/awaitable.hpp>

#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::storage {

class Pool;

// Inserts the seeded settings of the catalogue (records/setting_catalogue.hpp)
// that company "default" lacks, with their defaults and descriptions, one
// statement each; the first failure ends it.
Result<void> seed_settings(Connection& conn);
boost::asio::awaitable<Result<void>> seed_settings(Pool& pool);

}  // namespace quorvane::storage
