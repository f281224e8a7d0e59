#pragma once
// The dunning tables: the ladder (`dunning_levels`), the letter texts
// (`dunning_texts`) and the log of letters sent (`dunning_log`). Every statement
// on them is one of these functions, each on a connection the caller holds, so
// the service decides what shares a transaction.
//
//   auto job = [&](storage::Connection& conn) { return select_dunning_levels(conn, company); };
//   auto levels = co_await pool.read(job);
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/decimal.hpp"
#include "dunning/dunning_records.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::dunning {

// One letter sent, as `dunning_log` keeps it.
struct DunningLogEntry {
    std::string company_id;
    std::string id;  // blank: the insert gives it a new hyphenated UUID
    std::string invoice_id;
    std::int64_t level_ordinal = 0;
    std::string channel;  // "email" or "post"
    std::string sent_at;  // local time with its offset, RFC 3339
    Decimal amount_due;
    Decimal costs;  // collection costs and interest together
};

// The company's levels, active or not, by ascending ordinal (equal ordinals in
// the database's order). An unreadable stored amount or rate reads as 0, a
// cost mode other than exactly "fixed" or "wik" as none.
storage::Result<std::vector<records::DunningLevel>> select_dunning_levels(storage::Connection& conn,
                                                                          std::string_view company_id);

// Whether the company has any level at all, active or not.
storage::Result<bool> has_dunning_levels(storage::Connection& conn, std::string_view company_id);

// Inserts the level, or overwrites every column but company, id and creation
// time of the row with its id. The stored id.
storage::Result<std::string> upsert_dunning_level(storage::Connection& conn, const records::DunningLevel& level);

// Removes the level, if the company has it.
storage::Result<void> delete_dunning_level(storage::Connection& conn, std::string_view company_id, std::string_view id);

// The next value of the company's "dunning_level" counter with at least four
// digits (0001, 10000). Runs no transaction of its own.
storage::Result<std::string> next_dunning_level_id(storage::Connection& conn, std::string_view company_id);

// The company's stored text cells by level ordinal, then segment in byte order.
storage::Result<std::vector<records::DunningText>> select_dunning_texts(storage::Connection& conn,
                                                                        std::string_view company_id);

// The cell of that level ordinal and segment (compared exactly), or none.
storage::Result<std::optional<records::DunningText>> find_dunning_text(storage::Connection& conn,
                                                                       std::string_view company_id,
                                                                       std::int64_t level_ordinal,
                                                                       std::string_view segment);

// Inserts the cell or replaces the subject and body of the stored one.
storage::Result<void> upsert_dunning_text(storage::Connection& conn, const records::DunningText& text);

// Removes the cell, if the company has it.
storage::Result<void> delete_dunning_text(storage::Connection& conn, std::string_view company_id,
                                          std::int64_t level_ordinal, std::string_view segment);

// The highest level ordinal logged for the invoice; none without a log row and
// when that ordinal is 0 or below.
storage::Result<std::optional<std::int64_t>> max_level_sent(storage::Connection& conn, std::string_view company_id,
                                                            std::string_view invoice_id);

// The highest level logged for an invoice, with the time of its latest letter.
struct LoggedLevel {
    std::int64_t ordinal = 0;
    std::string sent_at;  // as stored
};

// The invoice's highest logged level; none as for max_level_sent.
storage::Result<std::optional<LoggedLevel>> last_level_sent(storage::Connection& conn, std::string_view company_id,
                                                            std::string_view invoice_id);

// last_level_sent of each of the invoices named in `invoice_ids` (the text of a
// JSON array of ids, storage/bound_list.hpp) that has one, by invoice id, read in
// one query along the log's index of invoices: the letters of any other invoice
// (those paid long ago) are not read.
storage::Result<std::unordered_map<std::string, LoggedLevel>> last_levels_sent(storage::Connection& conn,
                                                                               std::string_view company_id,
                                                                               std::string_view invoice_ids);

// Inserts the log row and gives its id. An invoice the company does not have is
// refused by the schema's trigger.
storage::Result<std::string> insert_dunning_log(storage::Connection& conn, const DunningLogEntry& entry);

// Removes the log row, if the company has it.
storage::Result<void> delete_dunning_log(storage::Connection& conn, std::string_view company_id, std::string_view id);

}  // namespace quorvane::dunning
