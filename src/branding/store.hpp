#pragma once
// What branding writes beside the settings: the company's display name and the
// company's files (table `company_assets`; reading them is company_assets.hpp).
//
// Connection forms open no transaction, so that a save can join them in one.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "storage/connection.hpp"
#include "storage/error.hpp"
#include "storage/pool.hpp"

namespace quorvane::branding {


// `name` of the company's row; none when the company has no row.
storage::Result<std::optional<std::string>> company_name(storage::Connection& conn, std::string_view company_id);

// Renames the company; a company without a row is left as it is (no error).
storage::Result<void> set_company_name(storage::Connection& conn, std::string_view company_id, std::string_view name);

}  // namespace quorvane::branding
