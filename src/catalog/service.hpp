#pragma once
// What other areas ask of the catalogue: the operations on a company's items and
// the CSV import.
//
//   QV_CO_TRY(auto items, co_await catalog::list_catalog_items(pool, company, std::nullopt));
//   QV_CO_TRY(auto summary, co_await catalog::import_catalog_csv(pool, query, body));
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/text_room.hpp"
#include "http/api_error.hpp"
#include "records/query_records.hpp"
#include "records/relation_records.hpp"

namespace quorvane::storage {
class Connection;
class Pool;
}

namespace quorvane::catalog {

// The company's items whose description matches the search, by description.
boost::asio::awaitable<http::ApiResult<std::vector<records::CatalogItem>>> list_catalog_items(
    storage::Pool& pool, std::string company_id, std::optional<std::string> search);

// The reply body {"items":[...]} of list_catalog_items, written as the rows are
// read into room held from `budget` (the reply's; none: not held), in a turn of
// the bulk readers when the company has many items.
boost::asio::awaitable<http::ApiResult<std::string>> list_catalog_items_text(storage::Pool& pool,
                                                                             std::string company_id,
                                                                             std::optional<std::string> search,
                                                                             TextBudget* budget = nullptr);

// About how many bytes the list of every item of the company has.
boost::asio::awaitable<http::ApiResult<std::size_t>> catalog_reply_estimate(storage::Pool& pool,
                                                                            std::string company_id);

// The CSV file of the company's items (catalog/export_rules.hpp), by description,
// written as the rows are read into room held from `budget`, in one of the
// pool's turns for bulk reads.
boost::asio::awaitable<http::ApiResult<std::string>> catalog_csv_text(storage::Pool& pool, std::string company_id,
                                                                      TextBudget* budget = nullptr);

// About how many bytes catalog_csv_text holds while it writes the company's file.
boost::asio::awaitable<http::ApiResult<std::size_t>> catalog_csv_estimate(storage::Pool& pool, std::string company_id);

// The item of the company, or none for an id it does not have.
boost::asio::awaitable<http::ApiResult<std::optional<records::CatalogItem>>> get_catalog_item(storage::Pool& pool,
                                                                                              std::string company_id,
                                                                                              std::string id);

// Stores a valid item of `item.company_id` and answers its id: its own id when
// it brings one (AlreadyExists when the company has it), else the next "ART-"
// number of the company's counter.
boost::asio::awaitable<http::ApiResult<std::string>> create_catalog_item(storage::Pool& pool,
                                                                         records::CatalogItem item);

// create_catalog_item on the caller's connection, inside the transaction it
// holds: the counter value and the row commit or roll back with the caller's writes.
http::ApiResult<std::string> create_catalog_item_in(storage::Connection& conn, records::CatalogItem item);

// Overwrites every field but company and id of the item they name; Validation
// for an invalid item, NotFound when no row was changed.
boost::asio::awaitable<http::ApiResult<void>> update_catalog_item(storage::Pool& pool, records::CatalogItem item);

// Deletes the item; an id without a row is no error.
boost::asio::awaitable<http::ApiResult<void>> delete_catalog_item(storage::Pool& pool, std::string company_id,
                                                                  std::string id);

// What one CSV import did; row numbers count the header as row 1.
struct ImportSummary {
    std::uint32_t created = 0;
    std::uint32_t updated = 0;
    // Rows without a description, plus the rows in `errors`.
    std::uint32_t skipped = 0;
    // The rows whose create or update failed, in file order.
    std::vector<std::uint32_t> errors;
};

// {"created":..,"errors":["3",..],"skipped":..,"updated":..}: the row numbers as texts.
nlohmann::json import_summary_to_json(const ImportSummary& summary);

// Brings the company's catalogue in line with a CSV file: a row whose
// description matches a stored item (trimmed, Unicode lower case) updates it,
// keeping the fields whose column the file lacks; any other row creates an
// item. Each row is stored on its own; a failing row is counted and the import
// goes on. The company is the body's `company_id` when present, else the
// query's. Validation for an empty file, a header without description or price
// column, or no header at all.
boost::asio::awaitable<http::ApiResult<ImportSummary>> import_catalog_csv(storage::Pool& pool,
                                                                          const records::CompanyQuery& query,
                                                                          const records::catalog::ImportBody& body);

}  // namespace quorvane::catalog
