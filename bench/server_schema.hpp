#pragma once
// The schema of an SQLite file made exactly as the server makes it: its own
// migrations, run on its own connection. For the programs that write rows
// straight into the file before a server reads it.
#include <string>

#include "sqlite_program.hpp"
#include "storage/connection.hpp"
#include "storage/migrations.hpp"
#include "storage/pool.hpp"

namespace bench {

inline void migrate(const std::string& path) {
    auto options = quorvane::storage::parse_database_url("sqlite:" + path);
    if (!options) fail(options.error().message);
    auto conn = quorvane::storage::Connection::open(*options);
    if (!conn) fail(conn.error().message);
    if (auto done = quorvane::storage::run_migrations(**conn); !done) fail(done.error().message);
}

}  // namespace bench
