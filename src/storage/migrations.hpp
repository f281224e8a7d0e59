#pragma once
// Schema migrations: the compiled-in scripts, applied in order, each at most
// once per database file. Applied ids are recorded in `schema_migrations`.
//
// Each migration runs in one transaction together with its recording row, so a
// failure (or a crash) leaves the database exactly as the previous migration
// left it, and the next start tries the same migration again from its start.
#include <boost/asio/awaitable.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/connection.hpp"
#include "storage/embedded_migrations.hpp"
#include "storage/error.hpp"

namespace quorvane::storage {

class Pool;

// Cuts a script into statements, line by line: "--" lines are dropped, a line
// whose trimmed text ends with ";" ends a statement, and a trigger body (from a
// line that is BEGIN or ends with " BEGIN" up to a line that is END;) stays whole.
// Statements keep their lines untrimmed.
std::vector<std::string> split_sql_script(std::string_view script);

// Applies the migrations of `migrations` whose ids are not recorded yet, in list
// order. Ids recorded that the list does not hold (from a newer server) are ignored.
// A failing statement is logged (target "quorvane_storage_sqlite") and returned.
Result<void> run_migrations(Connection& conn, std::span<const EmbeddedMigration> migrations);

// The same with the compiled-in list.
Result<void> run_migrations(Connection& conn);
boost::asio::awaitable<Result<void>> run_migrations(Pool& pool);

}  // namespace quorvane::storage
