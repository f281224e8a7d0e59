#pragma once
// Keeps the database's write-ahead log ("-wal") within a bound under steady load.
// SQLite copies the log into the database file after commits, but starts the log
// again from its beginning only at a moment when no reader still uses it; while
// reads overlap without a gap, the log only grows. So once the file has passed
// `PoolLimits::wal_bound`, the writer restarts the log between two of its turns
// (`Connection::restart_wal`): writers wait while the readers on older snapshots
// end, readers that begin meanwhile read the database file unhindered, and the
// file is emptied.
//
// A reader that holds the log for longer than the restart waits (another program
// reading the file, as a backup tool does) keeps it from being restarted: one WARN
// says so (again every few minutes while it lasts). A restart that waits is tried
// again only once the file has doubled or `PoolLimits::wal_retry` has passed, so
// that writes do not wait for that reader turn after turn; the turns in between
// try without waiting, which restarts the log at the first turn that nothing
// holds it back.
//
//   WalRestart wal(limits);
//   wal.after_turn(conn);   // by the writer, after each turn, outside a transaction
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "storage/connection.hpp"
#include "storage/pool.hpp"

namespace quorvane::storage {

// Not thread-safe: only the writer's turns, one at a time, call it.
class WalRestart {
public:
    explicit WalRestart(const PoolLimits& limits);

    // Restarts the log when it has passed the bound; `conn` is the connection of the
    // writer's turn that has just ended.
    void after_turn(Connection& conn);

private:
    using Clock = std::chrono::steady_clock;
    // The last try that could not restart the log, while no later one has.
    struct Failure {
        std::uint64_t size;
        Clock::time_point at;
    };
    // Whether a restart of the log, now of `size` bytes, may wait for its readers.
    bool due(std::uint64_t size, Clock::time_point now) const;
    void restarted(const std::string& wal, std::uint64_t size, Clock::time_point began);
    void failed(const std::string& wal, std::uint64_t size, Clock::time_point began, const StorageError& error);

    const std::uint64_t bound_;
    const std::chrono::milliseconds wait_;
    const std::chrono::milliseconds retry_;
    std::optional<Failure> failed_;
    std::optional<Clock::time_point> warned_;  // the last WARN of the failures since the last restart
};

}  // namespace quorvane::storage
