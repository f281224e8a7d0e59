#pragma once
// The catalogue of a company: the service operations that other areas call
// directly, the CSV import and export, and the routes under /api/v1/catalog.
//
//   GET    /api/v1/catalog?company_id=&search=      {"items":[...]}
//   POST   /api/v1/catalog                          {"id":"ART-00001","status":"created"}
//   POST   /api/v1/catalog/import                   {"created":..,"errors":[..],"skipped":..,"updated":..}
//   GET    /api/v1/catalog/export.csv               the CSV file (catalogus.csv)
//   GET    /api/v1/catalog/:id                      the item
//   PUT    /api/v1/catalog/:id                      {"id":...,"status":"updated"}
//   DELETE /api/v1/catalog/:id                      {"id":...,"status":"deleted"}
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "http/api_error.hpp"
#include "http/router.hpp"
#include "records/query_records.hpp"
#include "records/relation_records.hpp"

namespace quorvane::storage {
class Pool;
}

namespace quorvane::catalog {

http::Router routes();

// The company's items whose description matches the search, by description.
boost::asio::awaitable<std::expected<std::vector<records::CatalogItem>, http::ApiError>> list_catalog_items(
    storage::Pool& pool, std::string company_id, std::optional<std::string> search);

// Stores a valid item of `item.company_id` and answers its id: its own id when
// it brings one (AlreadyExists when the company has it), else the next "ART-"
// number of the company's counter.
boost::asio::awaitable<std::expected<std::string, http::ApiError>> create_catalog_item(storage::Pool& pool,
                                                                                 records::CatalogItem item);

// Overwrites every field but company and id of the item they name; Validation
// for an invalid item, NotFound when no row was changed.
boost::asio::awaitable<std::expected<void, http::ApiError>> update_catalog_item(storage::Pool& pool,
                                                                          records::CatalogItem item);

// What one CSV import did; row numbers count the header as row 1.
struct ImportSummary {
    std::uint32_t created = 0;
    std::uint32_t updated = 0;
    // Rows without a description, plus the rows in `errors`.
    std::uint32_t skipped = 0;
    // The rows whose create or update failed, in file order.
    std::vector<std::uint32_t> errors;
};

nlohmann::json import_summary_to_json(const ImportSummary& summary);

// Brings the company's catalogue in line with a CSV file: a row whose
// description matches a stored item (trimmed, Unicode lower case) updates it,
// keeping the fields whose column the file lacks; any other row creates an
// item. Each row is stored on its own; a failing row is counted and the import
// goes on. The company is the body's `company_id` when present, else the
// query's. Validation for an empty file, a header without description or price
// column, or no header at all.
boost::asio::awaitable<std::expected<ImportSummary, http::ApiError>> import_catalog_csv(
    storage::Pool& pool, const records::CompanyQuery& query, const records::catalog::ImportBody& body);

// GET /api/v1/catalog/export.csv
boost::asio::awaitable<http::Reply> export_catalog_csv(const http::AppState& state, http::Request& request, records::CompanyQuery query);

}  // namespace quorvane::catalog
