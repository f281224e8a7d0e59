#pragma once
// Per-company counters (table `sequences`): short sequential ids and document
// numbers. A counter without a row has issued nothing; its first value is 1 and
// every draw adds 1. Values are never handed out twice; a failed caller leaves a gap.
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::storage {

// Counter names with a fixed text. Document counters are named
// "<kind word>-<year>" (see `document_counter_name`).
namespace counter_names {
inline constexpr std::string_view relation = "relation";
inline constexpr std::string_view catalog = "catalog";
inline constexpr std::string_view dunning_level = "dunning_level";
inline constexpr std::string_view recurring = "recurring";
}  // namespace counter_names

// Raises the counter and reads it back on `conn`. Runs no transaction of its own:
// the caller holds one, so that the value and the caller's writes commit or roll
// back together; in a transaction of its own it is
// storage::transaction(pool, next_sequence_value, company_id, name).
Result<std::int64_t> next_sequence_value(Connection& conn, std::string_view company_id, std::string_view name);

// "<kind word>-<year>", e.g. "invoice-2025", "credit-2025".
std::string document_counter_name(std::string_view kind_word, int year);

// The value in decimal with leading zeros up to at least `min_digits` digits;
// a longer value is written in full (zero_padded(1234567, 6) is "1234567").
std::string zero_padded(std::int64_t value, int min_digits);

}  // namespace quorvane::storage
