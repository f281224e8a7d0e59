#pragma once
// The default settings of company "default", added on every start when missing
// (start-up calls this among the areas' own seeding, see api/seeding.hpp). A
// setting that is stored already is never changed.
#include <boost/asio/awaitable.hpp>
#include <span>
#include <string_view>

#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::storage {

class Pool;

struct DefaultSetting {
    std::string_view key;
    std::string_view value;
    std::string_view description;
};

// The 34 settings stored for company "default", in the order they are seeded.
std::span<const DefaultSetting> default_settings();

// Inserts the default settings that company "default" lacks, one statement each;
// the first failure ends it.
Result<void> seed_settings(Connection& conn);
boost::asio::awaitable<Result<void>> seed_settings(Pool& pool);

}  // namespace quorvane::storage
