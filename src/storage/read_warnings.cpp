/*
 * Words the log line for a value not stored as text and picks its level. `warn_text_read_from`
 * asks `due` whether the table and column may warn now, and logs at DEBUG if not. The paces sit in
 * a map behind a mutex, so connections that share one `ReadWarnings` also share its quiet time.
 */
#include "storage/read_warnings.hpp"

#include <chrono>

#include <fmt/format.h>

#include "common/log.hpp"

namespace quorvane::storage {
namespace {

constexpr auto warn_every = std::chrono::minutes(10);

std::string_view stored_as(StorageClass stored) {
    switch (stored) {
        case StorageClass::blob: return "a BLOB";
        case StorageClass::integer: return "an integer";
        case StorageClass::real: return "a real number";
        case StorageClass::null:
        case StorageClass::text: break;
    }
    return "text";
}

std::string row_text(RowName row) {
    if (row.id.empty()) return "a row whose id is not read";
    if (row.company.empty()) return fmt::format("row {}", row.id);
    return fmt::format("row {} of company {}", row.id, row.company);
}

}  // namespace

// A pace is made when its column is first met, so columns do not silence each other. The lock is
// held through the pace's own `due`, which other threads may ask too.
bool ReadWarnings::due(std::string_view table, std::string_view column) {
    const std::string key = fmt::format("{}.{}", table, column);
    const std::lock_guard lock(mutex_);
    auto pace = paces_.find(key);
    if (pace == paces_.end()) pace = paces_.emplace(key, LogPace(warn_every)).first;
    return pace->second.due(LogPace::Clock::now());
}

void warn_text_read_from(ReadWarnings* paced, StorageClass stored, std::string_view table, std::string_view column,
                         RowName row) {
    const auto level = !paced || paced->due(table, column) ? log::Level::warn : log::Level::debug;
    log::emit(level, storage_log_target, "{}.{} of {} holds {}, not text: read as its text, as SQLite converts it",
              table, column, row_text(row), stored_as(stored));
}

}  // namespace quorvane::storage
