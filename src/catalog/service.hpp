#pragma once
// What other areas ask of the catalogue: the operations on a company's items and
// the CSV import.
//
// The operations on items are written on the caller's connection; on their own
// they run as one job of the pool (storage/operations.hpp). The import takes the
// pool: each of its rows is a transaction of its own, which decides there
// whether the row creates or updates.
//
//   QV_CO_TRY(auto items, co_await storage::read(pool, catalog::list_catalog_items, company, std::nullopt));
//   QV_CO_TRY(auto summary, co_await catalog::import_catalog_csv(pool, query, body));
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_room.hpp"
#include "http/api_error.hpp"
#include "records/query_records.hpp"
#include "records/relation_records.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"
#include "storage/standing_writes.hpp"

namespace quorvane::storage {
class Pool;
}

namespace quorvane::catalog {

// The company's items whose description contains the search text (white space
// around it ignored; SQL LIKE, so A-Z match in either case and "%" and "_" are
// wildcards), all of them for an absent or blank text; ordered by description
// in byte order.
storage::Result<std::vector<records::CatalogItem>> list_catalog_items(storage::Connection& conn,
                                                                      std::string_view company_id,
                                                                      const std::optional<std::string>& search);

// The reply body {"items":[...]} of list_catalog_items, written as the rows are
// read (records/record_text_writer.hpp) into room held from `budget` (the
// reply's; none: not held). `expected`: the count_catalog_items already made,
// which sizes the text's room. Read with storage::list_read for those rows, so
// that a company with few items is not held up by long reads. A list that finds
// no room to its end fails with `no_room`.
storage::Result<WholeText> list_catalog_items_text(storage::Connection& conn, std::string_view company_id,
                                                   const std::optional<std::string>& search,
                                                   TextBudget* budget = nullptr, std::int64_t expected = 0);

// How many items the company has.
storage::Result<std::int64_t> count_catalog_items(storage::Connection& conn, std::string_view company_id);

// The CSV file of the company's items (catalog/export_rules.hpp), by description,
// written as the rows are read into room held from `budget`, inside one read
// snapshot: a read for the pool's bulk turns. A file that finds no room to its
// end fails with `no_room`.
storage::Result<WholeText> catalog_csv_text(storage::Connection& conn, std::string_view company_id,
                                            TextBudget* budget = nullptr);

// The item of the company, or none for an id it does not have.
storage::Result<std::optional<records::CatalogItem>> get_catalog_item(storage::Connection& conn,
                                                                      std::string_view company_id, std::string_view id);

// Stores a valid item of `item.company_id` and answers its id: its own id when
// it brings one (AlreadyExists when the company has it), else the next "ART-"
// number of the company's counter. A number drawn stays drawn when the insert
// fails: in a transaction of its own it is committed (a gap, never a number
// handed out twice); inside a caller's transaction the caller's rollback takes it
// back with the rest.
storage::StandingWrites<std::string, http::ApiError> create_catalog_item(storage::Connection& conn,
                                                                         records::CatalogItem item);

// Overwrites every field but company and id of the item they name; Validation
// for an invalid item, NotFound when no row was changed.
http::ApiResult<void> update_catalog_item(storage::Connection& conn, records::CatalogItem item);

// Deletes the item; an id without a row is no error.
storage::Result<void> delete_catalog_item(storage::Connection& conn, std::string_view company_id, std::string_view id);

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
std::string import_summary_text(const ImportSummary& summary);

// Brings the company's catalogue in line with a CSV file: a row whose
// description matches a stored item (trimmed, Unicode lower case) updates it,
// keeping the fields whose column the file lacks; any other row creates an
// item. Each row is one transaction that looks its item up as the company's
// items are then and writes it, so imports running at once make each item once
// and the counts of each say what it did; a failing row is counted and the
// import goes on. The company is the body's `company_id` when present, else the
// query's. Validation for an empty file, a header without description or price
// column, or no header at all; a storage error when the company's items cannot
// be made ready for matching, before any row is written.
boost::asio::awaitable<http::ApiResult<ImportSummary>> import_catalog_csv(storage::Pool& pool,
                                                                          const records::CompanyQuery& query,
                                                                          const records::catalog::ImportBody& body);

}  // namespace quorvane::catalog
