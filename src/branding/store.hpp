#pragma once
// What branding writes beside the settings: the company's display name (column
// `name` of table `companies`). The company's files are in asset_store.hpp.
//
// These open no transaction, so that a save can join them in one.
//
//   QV_TRY(auto name, company_name(conn, company));   // none: the company has no row
#include <optional>
#include <string>
#include <string_view>

#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::branding {

// `name` of the company's row; none when the company has no row.
storage::Result<std::optional<std::string>> company_name(storage::Connection& conn, std::string_view company_id);

// Renames the company; a company without a row is left as it is (no error).
storage::Result<void> set_company_name(storage::Connection& conn, std::string_view company_id, std::string_view name);

}  // namespace quorvane::branding
