#pragma once
// Relations (customers) in table `relations`. Every statement on the table is
// one of these functions or of the reads that relations/service.hpp declares and
// store.cpp defines; each runs on a connection the caller holds (inside its
// transaction, when it has one), so the service decides what shares a transaction.
#include <string>
#include <string_view>

#include "records/relation_records.hpp"
#include "relations/service.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::relations {

// Inserts the row as the record holds it; a taken id is a constraint error.
storage::Result<void> insert_relation(storage::Connection& conn, const records::Relation& relation);

// Overwrites every column but company, id and creation time of the row the
// record names (absent optional fields become NULL); false when no row had it.
storage::Result<bool> update_relation_row(storage::Connection& conn, const records::Relation& relation);

// Deletes the row, if there is one.
storage::Result<void> delete_relation_row(storage::Connection& conn, std::string_view company_id, std::string_view id);

// The next id of the company's "relation" counter (000001, 000002, ...).
storage::Result<std::string> next_relation_id(storage::Connection& conn, std::string_view company_id);

}  // namespace quorvane::relations
