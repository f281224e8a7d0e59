#pragma once
// The tables of imported bank statements: `bank_statements` (one row per file)
// and `bank_entries` (one row per line, unique per company on `bank_ref`).
//
//   QV_TRY(auto id, insert_bank_statement(conn, company, statement.account_iban, filename));
//   QV_TRY(auto stored, insert_bank_entries(conn, company, id, bank_entry_rows(statement.lines)));
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bank/entry_records.hpp"
#include "bank/statement_rules.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::bank {

// A new statement row under a new id; the id.
storage::Result<std::string> insert_bank_statement(storage::Connection& conn, std::string_view company_id,
                                                   const std::optional<std::string>& account_iban,
                                                   const std::optional<std::string>& filename);

// The lines of a statement as insert_bank_entries takes them, each under a new
// entry id: made before the writer's turn, so that the turn only stores them.
std::string bank_entry_rows(const std::vector<BankLine>& lines);
// What SQLite takes beside such a text while it stores it: it reads the whole
// array at once, into about four times the text (measured: 10.5 MB for the 2.6 MB
// of 17,726 lines), and five are counted.
std::size_t bank_entry_rows_reading(std::string_view rows);

// Stores each line of `rows` (bank_entry_rows) as a new `unmatched` entry of the
// statement, in their order; a line whose bank reference the company has already
// (or an earlier line has) is left out. The number stored.
storage::Result<std::int64_t> insert_bank_entries(storage::Connection& conn, std::string_view company_id,
                                                  std::string_view statement_id, std::string_view rows);

// Each of the company's entries with that status ("" for every status), handed
// to `take` as its row is read: newest booking date first, then most recently
// imported first. The first error of `take` ends the reading and is the result.
using BankEntrySink = std::function<storage::Result<void>(BankEntry&&)>;
storage::Result<void> for_each_bank_entry(storage::Connection& conn, std::string_view company_id,
                                          std::string_view status, const BankEntrySink& take);

storage::Result<std::optional<BankEntry>> select_bank_entry(storage::Connection& conn, std::string_view company_id,
                                                            std::string_view id);

// How many entries the company has with that status ("" for every status).
storage::Result<std::int64_t> count_bank_entries(storage::Connection& conn, std::string_view company_id,
                                                 std::string_view status);

// Marks the entry booked on the invoice unless it is booked already; false when
// no row changed (booked already, or no such entry).
storage::Result<bool> claim_bank_entry(storage::Connection& conn, std::string_view company_id, std::string_view id,
                                       std::string_view invoice_id);

// Writes status and matched invoice (none clears an earlier match), whatever the
// entry's status was. An unknown entry id changes nothing and still succeeds.
storage::Result<void> set_bank_entry_status(storage::Connection& conn, std::string_view company_id, std::string_view id,
                                            std::string_view status,
                                            const std::optional<std::string>& matched_invoice_id);

}  // namespace quorvane::bank
