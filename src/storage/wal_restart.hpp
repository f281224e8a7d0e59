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
// The pool makes that wait a short one: once a restart is due it holds new long
// reads at their seats (pool_bulk_seats.hpp), lets those seated end while the
// writes go on, each turn trying a restart that does not wait, and restarts the
// log once none is left, so that the writes wait for the short reads alone; then
// the seats open again, whether or not it could be made.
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
//   const auto need = wal.need(conn);   // by the writer, after a turn, outside a transaction
//   if (need != WalRestart::Need::nothing) wal.restart(conn, need == WalRestart::Need::restart);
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

    // What the log needs after a turn of the writer; `conn` is the connection of the
    // turn that has just ended.
    enum class Need {
        nothing,    // it is within its bound
        quick_try,  // past it, and a restart that waits is not due: a try does not wait
        restart,    // past it, and a restart that waits for its readers is due
    };
    Need need(const Connection& conn) const;

    // Restarts the log, waiting up to the restart's wait for the readers that still
    // use it when `waits`, else only when nothing holds it back now; whether the
    // log is within its bound now. A restart that waited and failed is logged, and
    // the next one that waits is due once the file has doubled or the retry time
    // has passed.
    bool restart(Connection& conn, bool waits);

private:
    using Clock = std::chrono::steady_clock;
    // The last try that could not restart the log, while no later one has.
    struct Failure {
        std::uint64_t size;
        Clock::time_point at;
    };
    // Whether a restart of the log, now of `size` bytes, may wait for its readers.
    bool due(std::uint64_t size, Clock::time_point now) const;
    // The size of the log, when it has passed its bound.
    std::optional<std::uint64_t> past_bound(const Connection& conn) const;
    void restarted(const std::string& wal, std::uint64_t size, Clock::time_point began);
    void failed(const std::string& wal, std::uint64_t size, Clock::time_point began, const StorageError& error);

    const std::uint64_t bound_;
    const std::chrono::milliseconds wait_;
    const std::chrono::milliseconds retry_;
    std::optional<Failure> failed_;
    std::optional<Clock::time_point> warned_;  // the last WARN of the failures since the last restart
};

}  // namespace quorvane::storage
