// The writer's restart of the write-ahead log (see wal_restart.hpp).
#include "storage/wal_restart.hpp"

#include "common/log.hpp"
#include "storage/database_file.hpp"

namespace quorvane::storage {
namespace {

// While restarts keep failing, the WARN is repeated this often.
constexpr auto wal_warn_every = std::chrono::minutes(10);

double in_mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1u << 20); }

long long whole_ms(std::chrono::steady_clock::duration span) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

// Why a restart failed, in the WARN's words.
std::string why_not_restarted(const StorageError& error, std::chrono::milliseconds wait) {
    // Only a busy log is explained by its readers; other kinds of error carry their own message.
    if (error.kind != StorageError::Kind::busy) return error.message;
    return fmt::format(
        "a read has used it for more than {} ms, as a program outside the server that keeps the database open "
        "does (a backup, the sqlite3 shell); until that read ends the log grows",
        wait.count());
}

}  // namespace

WalRestart::WalRestart(const PoolLimits& limits)
    : bound_(limits.wal_bound), wait_(limits.wal_restart_wait), retry_(limits.wal_retry) {}

// Empty when there is no log file, when its size cannot be read, or when it is at or below the
// bound, so callers treat an unknown size as nothing to do.
std::optional<std::uint64_t> WalRestart::past_bound(const Connection& conn) const {
    const auto wal = conn.wal_file();
    const auto size = wal ? file_size(*wal) : std::nullopt;
    if (!size || *size <= bound_) return std::nullopt;
    return size;
}

WalRestart::Need WalRestart::need(const Connection& conn) const {
    const auto size = past_bound(conn);
    if (!size) return Need::nothing;
    return due(*size, Clock::now()) ? Need::restart : Need::quick_try;
}

bool WalRestart::restart(Connection& conn, bool waits) {
    // Measured afresh rather than handed over from need(); a log within its bound counts as
    // success without a try.
    const auto size = past_bound(conn);
    if (!size) return true;
    const auto wal = *conn.wal_file();
    const auto began = Clock::now();
    if (auto done = conn.restart_wal(waits ? wait_ : std::chrono::milliseconds(0)); !done) {
        // Only a try that waited is recorded. Were the quick ones recorded too, each turn would
        // move the failure's time and size forward and put off the next restart that waits.
        if (waits) failed(wal, *size, began, done.error());
        return false;
    }
    restarted(wal, *size, began);
    return true;
}

bool WalRestart::due(std::uint64_t size, Clock::time_point now) const {
    // Due at once when no failure is on record. Halving the size instead of doubling the recorded
    // one cannot overflow: after a failure at 100 bytes, 199 / 2 = 99 is not yet enough, 200 / 2 =
    // 100 is.
    return !failed_ || size / 2 >= failed_->size || now - failed_->at >= retry_;
}

void WalRestart::restarted(const std::string& wal, std::uint64_t size, Clock::time_point began) {
    log::debug(pool_log_target, "restarted the write-ahead log at {:.1f} MiB in {} ms", in_mib(size),
               whole_ms(Clock::now() - began));
    if (warned_)
        log::info(pool_log_target, "the write-ahead log \"{}\" is restarted again; it had grown to {:.1f} MiB",
                  wal, in_mib(size));
    // A quick try that succeeds comes here too. With both cleared, the next time past the bound
    // may wait at once, and its first failure warns at once.
    failed_.reset();
    warned_.reset();
}

void WalRestart::failed(const std::string& wal, std::uint64_t size, Clock::time_point began,
                        const StorageError& error) {
    // Timed from the start of the try, so the wait itself counts towards the retry time.
    failed_ = Failure{size, began};
    if (warned_ && began - *warned_ < wal_warn_every) {
        log::debug(pool_log_target, "the write-ahead log is {:.1f} MiB and still could not be restarted: {}",
                   in_mib(size), error.message);
        return;
    }
    // Moves only when a WARN is written: after one at minute 0, failures at minutes 4 and 8 go to
    // DEBUG, and one at minute 12 warns again.
    warned_ = began;
    log::warn(pool_log_target,
              "the write-ahead log \"{}\" is {:.1f} MiB, past its bound of {:g} MiB, and could not be restarted: "
              "{}; the server goes on, and tries again once the log has doubled or in {} s",
              wal, in_mib(size), in_mib(bound_), why_not_restarted(error, wait_),
              std::chrono::duration_cast<std::chrono::seconds>(retry_).count());
}

}  // namespace quorvane::storage
