#pragma once
// Named files of a company stored as bytes (table `company_assets`): the logo, the
// document templates. There is no fallback to company "default": a company without
// its own logo has none.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "storage/connection.hpp"
#include "storage/error.hpp"
#include "storage/pool.hpp"

namespace quorvane::branding {


struct CompanyAsset {
    std::string mime;  // the media type stored with the file, unchanged
    storage::Blob data;
};

storage::Result<std::optional<CompanyAsset>> get_company_asset(storage::Connection& conn, std::string_view company_id,
                                                      std::string_view name);
boost::asio::awaitable<storage::Result<std::optional<CompanyAsset>>> get_company_asset(storage::Pool& pool, std::string company_id,
                                                                              std::string name);


// Stores the file in place of any earlier one of that name, in one statement.
boost::asio::awaitable<storage::Result<void>> put_company_asset(storage::Pool& pool, std::string company_id, std::string name,
                                                       std::string mime, storage::Blob data);

// Removes the file; none there is no error.
boost::asio::awaitable<storage::Result<void>> delete_company_asset(storage::Pool& pool, std::string company_id, std::string name);

}  // namespace quorvane::branding
