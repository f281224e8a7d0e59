/*
 * Draws the next value of a named per-company counter by an upsert and a read on the caller's
 * connection, and formats counter names and padded numbers.
 */
#include "storage/counters.hpp"

#include <fmt/format.h>

namespace quorvane::storage {

Result<std::int64_t> next_sequence_value(Connection& conn, std::string_view company_id, std::string_view name) {
    auto raised = conn.execute(
        "INSERT INTO sequences (company_id, name, current) VALUES (?1, ?2, 1) "
        "ON CONFLICT(company_id, name) DO UPDATE SET current = current + 1",
        {company_id, name});
    if (!raised) return std::unexpected(raised.error());
    // The caller's transaction keeps other connections from raising the counter between the two
    // statements; otherwise two callers could read the same value.
    auto row = conn.fetch_one("SELECT current FROM sequences WHERE company_id = ?1 AND name = ?2", {company_id, name});
    if (!row) return std::unexpected(row.error());
    return row->integer(0);
}

std::string document_counter_name(std::string_view kind_word, int year) {
    return fmt::format("{}-{}", kind_word, year);
}

std::string zero_padded(std::int64_t value, int min_digits) { return fmt::format("{:0{}}", value, min_digits); }

}  // namespace quorvane::storage
