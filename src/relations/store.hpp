#pragma once
// Relations (customers) in table `relations`. Every statement on the table is
// one of these functions. Connection forms run on a connection the caller holds
// (inside its transaction, when it has one); Pool forms borrow one.
//
//   auto taken = co_await insert_relation_if_free(pool, relation);   // false: id in use
//   auto gone  = co_await delete_relation_unless_used(pool, company, id);
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/relation_records.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"
#include "storage/pool.hpp"

namespace quorvane::relations {


// The relation of the company with that id, or none.
storage::Result<std::optional<records::Relation>> fetch_relation(storage::Connection& conn, std::string_view company_id,
                                                        std::string_view id);
boost::asio::awaitable<storage::Result<std::optional<records::Relation>>> fetch_relation(storage::Pool& pool, std::string company_id,
                                                                                std::string id);

// The company's relations whose name or tax identifier contains the search text
// (white space around it ignored; SQL LIKE, so A-Z match in either case and "%"
// and "_" are wildcards), all of them for an absent or blank text; ordered by
// name in byte order.
storage::Result<std::vector<records::Relation>> query_relations(storage::Connection& conn, std::string_view company_id,
                                                       const std::optional<std::string>& search);
boost::asio::awaitable<storage::Result<std::vector<records::Relation>>> query_relations(storage::Pool& pool, std::string company_id,
                                                                               std::optional<std::string> search);

// Inserts the row as the record holds it; a taken id is a constraint error.
storage::Result<void> insert_relation(storage::Connection& conn, const records::Relation& relation);
boost::asio::awaitable<storage::Result<void>> insert_relation(storage::Pool& pool, records::Relation relation);

// In one transaction: inserts the relation unless its company already has its
// id; false (and nothing written) when it has.
boost::asio::awaitable<storage::Result<bool>> insert_relation_if_free(storage::Pool& pool, records::Relation relation);

// Overwrites every column but company, id and creation time of the row the
// record names (absent optional fields become NULL); false when no row had it.
storage::Result<bool> update_relation_row(storage::Connection& conn, const records::Relation& relation);
boost::asio::awaitable<storage::Result<bool>> update_relation_row(storage::Pool& pool, records::Relation relation);

storage::Result<bool> relation_exists(storage::Connection& conn, std::string_view company_id, std::string_view id);

// True when a document or a recurring template of the company names the relation.
storage::Result<bool> relation_in_use(storage::Connection& conn, std::string_view company_id, std::string_view id);

// Deletes the row, if there is one.
storage::Result<void> delete_relation_row(storage::Connection& conn, std::string_view company_id, std::string_view id);

enum class RelationDelete { deleted, in_use };
// In one transaction: deletes the relation unless a document or a recurring
// template names it. An id without a row counts as deleted.
boost::asio::awaitable<storage::Result<RelationDelete>> delete_relation_unless_used(storage::Pool& pool, std::string company_id,
                                                                           std::string id);

// The next id of the company's "relation" counter (000001, 000002, ...).
storage::Result<std::string> next_relation_id(storage::Connection& conn, std::string_view company_id);
// The same in a transaction of its own: the value stays drawn whatever the
// caller does with it.
boost::asio::awaitable<storage::Result<std::string>> next_relation_id(storage::Pool& pool, std::string company_id);

}  // namespace quorvane::relations
