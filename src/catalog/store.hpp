#pragma once
// Catalogue items in table `catalog_items`. Every statement on the table is one
// of these functions. Connection forms run on a connection the caller holds
// (inside its transaction, when it has one); Pool forms borrow one.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/relation_records.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"
#include "storage/pool.hpp"

namespace quorvane::catalog {


// The item of the company with that id, or none.
storage::Result<std::optional<records::CatalogItem>> fetch_catalog_item(storage::Connection& conn, std::string_view company_id,
                                                               std::string_view id);
boost::asio::awaitable<storage::Result<std::optional<records::CatalogItem>>> fetch_catalog_item(storage::Pool& pool,
                                                                                       std::string company_id,
                                                                                       std::string id);

// The company's items whose description contains the search text (white space
// around it ignored; SQL LIKE, so A-Z match in either case and "%" and "_" are
// wildcards), all of them for an absent or blank text; ordered by description
// in byte order.
storage::Result<std::vector<records::CatalogItem>> query_catalog_items(storage::Connection& conn, std::string_view company_id,
                                                              const std::optional<std::string>& search);
boost::asio::awaitable<storage::Result<std::vector<records::CatalogItem>>> query_catalog_items(
    storage::Pool& pool, std::string company_id, std::optional<std::string> search);

// Inserts the row as the record holds it; a taken id is a constraint error.
storage::Result<void> insert_catalog_item(storage::Connection& conn, const records::CatalogItem& item);
boost::asio::awaitable<storage::Result<void>> insert_catalog_item(storage::Pool& pool, records::CatalogItem item);

// In one transaction: inserts the item unless its company already has its id;
// false (and nothing written) when it has.
boost::asio::awaitable<storage::Result<bool>> insert_catalog_item_if_free(storage::Pool& pool, records::CatalogItem item);

// Overwrites kind, description, unit, price, VAT and the price-includes-VAT flag
// of the row the item names (an absent unit becomes NULL); false when no row
// had it.
storage::Result<bool> update_catalog_item_row(storage::Connection& conn, const records::CatalogItem& item);
boost::asio::awaitable<storage::Result<bool>> update_catalog_item_row(storage::Pool& pool, records::CatalogItem item);

storage::Result<bool> catalog_item_exists(storage::Connection& conn, std::string_view company_id, std::string_view id);

// Deletes the row, if there is one.
storage::Result<void> delete_catalog_item_row(storage::Connection& conn, std::string_view company_id, std::string_view id);
boost::asio::awaitable<storage::Result<void>> delete_catalog_item_row(storage::Pool& pool, std::string company_id, std::string id);

// The next id of the company's "catalog" counter (ART-00001, ART-00002, ...).
storage::Result<std::string> next_catalog_id(storage::Connection& conn, std::string_view company_id);
// The same in a transaction of its own: the value stays drawn whatever the
// caller does with it.
boost::asio::awaitable<storage::Result<std::string>> next_catalog_id(storage::Pool& pool, std::string company_id);

}  // namespace quorvane::catalog
