#pragma once
// What other areas ask of relations (customers): the relation check inside the
// caller's own transaction, and the operations on a company's relations.
//
// Each is written on the caller's connection; on its own it runs as one job of the
// pool (storage/operations.hpp):
//
//   QV_TRY(bool known, relations::relation_exists(conn, company, relation_id));
//   QV_CO_TRY(auto id, co_await storage::transaction(pool, relations::create_relation, std::move(relation)));
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_room.hpp"
#include "http/api_error.hpp"
#include "records/relation_records.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"
#include "storage/standing_writes.hpp"

namespace quorvane::relations {

// Whether the company has a relation with this id; on the caller's connection, so
// that the check and the write that depends on it share one transaction.
storage::Result<bool> relation_exists(storage::Connection& conn, std::string_view company_id, std::string_view id);

// The relation of the company, or none for an id it does not have.
storage::Result<std::optional<records::Relation>> get_relation(storage::Connection& conn, std::string_view company_id,
                                                               std::string_view id);

// The company's relations whose name or tax identifier contains the search text
// (white space around it ignored; SQL LIKE, so A-Z match in either case and "%"
// and "_" are wildcards), all of them for an absent or blank text; ordered by
// name in byte order.
storage::Result<std::vector<records::Relation>> list_relations(storage::Connection& conn, std::string_view company_id,
                                                               const std::optional<std::string>& search);

// The reply body {"items":[...]} of list_relations, written as the rows are read
// (records/record_text_writer.hpp) into room held from `budget` (the reply's;
// none: not held). `expected`: the relation_count already made, which sizes the
// text's room. Read with storage::list_read for those rows, so that a company
// with few relations is not held up by long reads. A list that finds no room to
// its end fails with `no_room`.
storage::Result<WholeText> list_relations_text(storage::Connection& conn, std::string_view company_id,
                                               const std::optional<std::string>& search, TextBudget* budget = nullptr,
                                               std::int64_t expected = 0);

// How many relations the company has (to choose how a list of them all is read).
storage::Result<std::int64_t> relation_count(storage::Connection& conn, std::string_view company_id);

// Stores a valid relation of `relation.company_id` and answers its id: its own
// id when it brings one (AlreadyExists when the company has it), else the next
// number of the company's counter. A number drawn stays drawn when the insert
// fails: in a transaction of its own it is committed (a gap, never a number
// handed out twice); inside a caller's transaction the caller's rollback takes it
// back with the rest.
storage::StandingWrites<std::string, http::ApiError> create_relation(storage::Connection& conn,
                                                                     records::Relation relation);

// Overwrites every field but company and id of the relation they name;
// Validation for a blank name, NotFound when no row was changed.
http::ApiResult<void> update_relation(storage::Connection& conn, records::Relation relation);

// Whether rows of another area name the relation of the company: asked by a
// delete on the connection of its transaction. Relations cannot ask those areas
// itself (they call relations), so the composition root hands the checks in:
//
//   relations::routes({invoicing::relation_has_documents, recurring::relation_has_templates});
using RelationUseCheck = std::function<storage::Result<bool>(storage::Connection& conn, std::string_view company_id,
                                                             std::string_view relation_id)>;
using RelationUseChecks = std::vector<RelationUseCheck>;

enum class RelationDelete { deleted, in_use };

// Deletes the relation unless one of `use_checks` says that something names it (the
// checks in their order, the first yes ends them), in one transaction: a document
// that names the relation cannot slip in between them. An id without a row counts
// as deleted.
http::ApiResult<RelationDelete> delete_relation(storage::Connection& conn, std::string_view company_id,
                                                std::string_view id, const RelationUseChecks& use_checks);

// The company's relations as list_relations gives them without a search (by
// name), handed on one at a time as the rows are read, on the caller's
// connection and in one read snapshot: `expect` is told first about how many
// will come, then `take` gets each relation.
struct RelationSink {
    std::function<void(std::size_t)> expect = [](std::size_t) {};
    std::function<void(const records::Relation&)> take;
};
storage::Result<void> for_each_relation(storage::Connection& conn, std::string_view company_id,
                                        const RelationSink& each);

// What a list that names many relations shows of one: its name and IBAN.
struct RelationNameAndIban {
    std::string name;
    std::optional<std::string> iban;
};

// The name and IBAN of each relation of the company that `ids` (distinct) names,
// in their order, none for an id the company has no relation with: read in one
// query over the company's relations on the caller's connection (inside the read
// snapshot it holds), decoding only the rows of `ids`.
storage::Result<std::vector<std::optional<RelationNameAndIban>>> relation_names_and_ibans(
    storage::Connection& conn, std::string_view company_id, const std::vector<std::string_view>& ids);

// The name of the company's relation with that id, reading no other column and
// no other row, on the caller's connection; none for an id the company has no
// relation with. For views that show the names of some relations only.
storage::Result<std::optional<std::string>> relation_name(storage::Connection& conn, std::string_view company_id,
                                                          std::string_view id);

}  // namespace quorvane::relations
