#pragma once
// Relations (customers) in table `relations`. Every statement on the table is
// one of these functions; each runs on a connection the caller holds (inside its
// transaction, when it has one), so the service decides what shares a transaction.
//
//   auto job = [&](storage::Connection& conn) { return fetch_relation(conn, company, id); };
//   auto found = co_await pool.read(job);
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/relation_records.hpp"
#include "relations/service.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::relations {

// The relation of the company with that id, or none.
storage::Result<std::optional<records::Relation>> fetch_relation(storage::Connection& conn, std::string_view company_id,
                                                                 std::string_view id);

// The company's relations whose name or tax identifier contains the search text
// (white space around it ignored; SQL LIKE, so A-Z match in either case and "%"
// and "_" are wildcards), all of them for an absent or blank text; ordered by
// name in byte order.
storage::Result<std::vector<records::Relation>> query_relations(storage::Connection& conn, std::string_view company_id,
                                                                const std::optional<std::string>& search);

// The body {"items":[relation, ...]} of the relations query_relations finds, in
// its order, written as the rows are read (records/record_text_writer.hpp) into
// room held from `budget` (none: not held); inside one read snapshot, so that
// the count that sizes the text and the rows agree.
storage::Result<std::string> write_relations_text(storage::Connection& conn, std::string_view company_id,
                                                  const std::optional<std::string>& search,
                                                  TextBudget* budget = nullptr);

// How many relations the company has.
storage::Result<std::int64_t> count_relations(storage::Connection& conn, std::string_view company_id);

// Inserts the row as the record holds it; a taken id is a constraint error.
storage::Result<void> insert_relation(storage::Connection& conn, const records::Relation& relation);

// Overwrites every column but company, id and creation time of the row the
// record names (absent optional fields become NULL); false when no row had it.
storage::Result<bool> update_relation_row(storage::Connection& conn, const records::Relation& relation);

// Whether the company has a row with this id.
storage::Result<bool> relation_row_exists(storage::Connection& conn, std::string_view company_id, std::string_view id);

// Deletes the row, if there is one.
storage::Result<void> delete_relation_row(storage::Connection& conn, std::string_view company_id, std::string_view id);

// The next id of the company's "relation" counter (000001, 000002, ...).
storage::Result<std::string> next_relation_id(storage::Connection& conn, std::string_view company_id);

// Each relation of the company by name (query_relations' order, no search),
// handed to `take` as its row is read; `expect` is told first how many come, in
// the same read snapshot.
storage::Result<void> each_relation_row(storage::Connection& conn, std::string_view company_id,
                                        const std::function<void(std::size_t)>& expect,
                                        const std::function<void(const records::Relation&)>& take);

// The name and IBAN of each relation of the company that `ids` names, in the
// order of `ids` (distinct; none where it has no such relation), in one pass
// over its rows.
storage::Result<std::vector<std::optional<RelationNameAndIban>>> fetch_relation_names_and_ibans(
    storage::Connection& conn, std::string_view company_id, const std::vector<std::string_view>& ids);

// The name of the relation of the company with that id, or none.
storage::Result<std::optional<std::string>> fetch_relation_name(storage::Connection& conn, std::string_view company_id,
                                                                std::string_view id);

}  // namespace quorvane::relations
