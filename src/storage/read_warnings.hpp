#pragma once
// What the readers of a connection's rows warn of: a text column that holds a
// value stored as another type (a BLOB or a number that another tool wrote),
// which the reader reads as its text, as SQLite converts it. Each table and
// column is told by one WARN a while (common/log_pace.hpp, ten minutes) that
// names the table, the column and the row (its id, and its company where the
// read has one), never the stored value; the rows met in between are DEBUG
// lines. So a burst of reads over a damaged column (a list, an export, the
// pages that show them again) is one WARN, whichever of the pool's connections
// read it.
//
//   warn_text_read_from(row.warnings(), StorageClass::blob, "relations", "name",
//                       {.id = "000002", .company = "acme"});
//
// Shared by the connections of a pool (a connection opened alone has its own),
// and so called from their threads.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "common/log_pace.hpp"
#include "storage/connection.hpp"

namespace quorvane::storage {

// The storage layer's log target.
inline constexpr std::string_view storage_log_target = "quorvane_storage_sqlite";

// How a WARN names the row it is about; an empty id: the read holds none.
struct RowName {
    std::string_view id;
    std::string_view company;
};

class ReadWarnings {
public:
    // Whether a meeting now of a damaged `table`.`column` gets its WARN.
    bool due(std::string_view table, std::string_view column);

private:
    std::mutex mutex_;
    std::map<std::string, LogPace, std::less<>> paces_;  // by "table.column", under mutex_
};

// Tells that a text column `table`.`column` of `row` was read from a value
// stored as `stored`: a WARN when `paced` (the row's connection's) says it is
// due, or always for a row without a connection; a DEBUG line otherwise.
void warn_text_read_from(ReadWarnings* paced, StorageClass stored, std::string_view table, std::string_view column,
                         RowName row);

}  // namespace quorvane::storage
