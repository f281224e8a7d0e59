#pragma once
// Catalogue items in table `catalog_items`. Every statement on the table is one
// of these functions; each runs on a connection the caller holds (inside its
// transaction, when it has one), so the service decides what shares a transaction.
//
//   auto job = [&](storage::Connection& conn) { return fetch_catalog_item(conn, company, id); };
//   auto found = co_await pool.read(job);
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/relation_records.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::catalog {

// The item of the company with that id, or none.
storage::Result<std::optional<records::CatalogItem>> fetch_catalog_item(storage::Connection& conn,
                                                                        std::string_view company_id,
                                                                        std::string_view id);

// The company's items whose description contains the search text (white space
// around it ignored; SQL LIKE, so A-Z match in either case and "%" and "_" are
// wildcards), all of them for an absent or blank text; ordered by description
// in byte order.
storage::Result<std::vector<records::CatalogItem>> query_catalog_items(storage::Connection& conn,
                                                                       std::string_view company_id,
                                                                       const std::optional<std::string>& search);

// The body {"items":[item, ...]} of the items query_catalog_items finds, in
// its order, written as the rows are read (records/record_text_writer.hpp) into
// room held from `budget` (none: not held), inside one read snapshot.
storage::Result<std::string> write_catalog_items_text(storage::Connection& conn, std::string_view company_id,
                                                      const std::optional<std::string>& search,
                                                      TextBudget* budget = nullptr);

// The company's items as the CSV file of the export (catalog/export_rules.hpp),
// by description, written as the rows are read into room held from `budget`,
// inside one read snapshot.
storage::Result<std::string> write_catalog_csv(storage::Connection& conn, std::string_view company_id,
                                               TextBudget* budget = nullptr);

// How many items the company has.
storage::Result<std::int64_t> count_catalog_items(storage::Connection& conn, std::string_view company_id);

// Inserts the row as the record holds it; a taken id is a constraint error.
storage::Result<void> insert_catalog_item(storage::Connection& conn, const records::CatalogItem& item);

// Overwrites kind, description, unit, price, VAT and the price-includes-VAT flag
// of the row the item names (an absent unit becomes NULL); false when no row
// had it.
storage::Result<bool> update_catalog_item_row(storage::Connection& conn, const records::CatalogItem& item);

// Whether the company has a row with this id.
storage::Result<bool> catalog_item_exists(storage::Connection& conn, std::string_view company_id, std::string_view id);

// Deletes the row, if there is one.
storage::Result<void> delete_catalog_item_row(storage::Connection& conn, std::string_view company_id,
                                              std::string_view id);

// The next id of the company's "catalog" counter (ART-00001, ART-00002, ...).
storage::Result<std::string> next_catalog_id(storage::Connection& conn, std::string_view company_id);

}  // namespace quorvane::catalog
