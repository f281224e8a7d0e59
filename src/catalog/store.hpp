#pragma once
// Catalogue items in table `catalog_items`. Every statement on the table is one
// of these functions or of the reads that catalog/service.hpp declares and
// store.cpp defines; each runs on a connection the caller holds (inside its
// transaction, when it has one), so the service decides what shares a transaction.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/service.hpp"
#include "records/relation_records.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::catalog {

// Inserts the row as the record holds it, with the match key of its description
// (catalog/import_rules.hpp); a taken id is a constraint error.
storage::Result<void> insert_catalog_item(storage::Connection& conn, const records::CatalogItem& item);

// Overwrites kind, description, unit, price, VAT and the price-includes-VAT flag
// of the row the item names (an absent unit becomes NULL), and its match key;
// false when no row had it.
storage::Result<bool> update_catalog_item_row(storage::Connection& conn, const records::CatalogItem& item);

// The company's item whose stored match key is `key`; of several, the one that
// list_catalog_items gives last. Rows without a stored key are not seen: see
// fill_catalog_match_keys.
storage::Result<std::optional<records::CatalogItem>> find_catalog_item_by_key(storage::Connection& conn,
                                                                              std::string_view company_id,
                                                                              std::string_view key);

// Writes the match key into at most `most` of the company's rows that have none
// (rows from before the key was stored, or written by another tool) and answers
// how many it wrote: fewer than `most` once none is left.
storage::Result<std::size_t> fill_catalog_match_keys(storage::Connection& conn, std::string_view company_id,
                                                     std::size_t most);

// Whether the company has a row with this id.
storage::Result<bool> catalog_item_exists(storage::Connection& conn, std::string_view company_id, std::string_view id);

// The next id of the company's "catalog" counter (ART-00001, ART-00002, ...).
storage::Result<std::string> next_catalog_id(storage::Connection& conn, std::string_view company_id);

}  // namespace quorvane::catalog
