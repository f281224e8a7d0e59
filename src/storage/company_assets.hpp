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

namespace quorvane::storage {

class Pool;

struct CompanyAsset {
    std::string mime;  // the media type stored with the file, unchanged
    Blob data;
};

Result<std::optional<CompanyAsset>> get_company_asset(Connection& conn, std::string_view company_id,
                                                      std::string_view name);
boost::asio::awaitable<Result<std::optional<CompanyAsset>>> get_company_asset(Pool& pool, std::string company_id,
                                                                              std::string name);


// Stores the file in place of any earlier one of that name, in one statement.
boost::asio::awaitable<Result<void>> put_company_asset(Pool& pool, std::string company_id, std::string name,
                                                       std::string mime, Blob data);

// Removes the file; none there is no error.
boost::asio::awaitable<Result<void>> delete_company_asset(Pool& pool, std::string company_id, std::string name);

}  // namespace quorvane::storage
