#pragma once
// One turn of the pool's writer: several write transactions in one SQLite
// transaction, each inside a SAVEPOINT of its own, ended by one COMMIT. A job that
// fails is rolled back to its savepoint alone; none is answered before the COMMIT
// has ended, so an answer that a write succeeded means it is on disk.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

#include "storage/connection.hpp"
#include "storage/pool.hpp"

namespace quorvane::storage {

// How much one turn takes on: at most `jobs` jobs, and no new one once the work
// has run for `work`.
struct WriteGroupBounds {
    std::size_t jobs = 64;
    std::chrono::microseconds work{5'000};
};

// Runs `first`, then the jobs that `next` hands out (until it has none, or the
// bounds are reached), on `conn`, which holds an open write transaction (BEGIN
// IMMEDIATE); then commits, or rolls back when the COMMIT fails, and answers every
// job that ran. Leaves `conn` outside any transaction.
void run_write_group(Connection& conn, Pool::WriteJob first, const std::function<std::optional<Pool::WriteJob>()>& next,
                     WriteGroupBounds bounds);

}  // namespace quorvane::storage
