#pragma once
// Named files of a company stored as bytes (table `company_assets`): the logo, the
// document templates. There is no fallback to company "default": a company without
// its own logo has none.
//
// The read, company_asset, is declared in branding/service.hpp.
//
//   auto logo = company_asset(conn, company, logo_asset);   // none: no such file
#include <optional>
#include <string>
#include <string_view>

#include "branding/rules.hpp"
#include "branding/service.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::branding {

// Stores the file, of media type `mime` and with the bytes `data`, in place of any
// earlier one of that name, in one statement. `data` is bound as it stands, not
// copied (a request's body: only while the call runs).
storage::Result<void> put_company_asset(storage::Connection& conn, std::string_view company_id, std::string_view name,
                                        std::string_view mime, std::string_view data);

// Removes the file; none there is no error.
storage::Result<void> delete_company_asset(storage::Connection& conn, std::string_view company_id,
                                           std::string_view name);

}  // namespace quorvane::branding
