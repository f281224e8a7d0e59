#pragma once
// The database file on disk, as the pool sees it: which file is at the path (its
// identity), creating a missing one readable by its owner only, and the watch that
// notices the file being removed or replaced while the pool has it open.
//
//   FileWatch watch(path, std::chrono::seconds(1));
//   watch.opened(*file_identity(path));          // after each new connection
//   if (!watch.current(now) || slot_file != *watch.current(now)) close the connection;
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "storage/error.hpp"

namespace quorvane::storage {

struct OpenOptions;

// A file on disk, whatever its name: device and inode number.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The file now at `path`, or nothing when there is none (or it cannot be seen).
std::optional<FileIdentity> file_identity(const std::string& path);

// The size in bytes of the file at `path`, or nothing when there is none.
std::optional<std::uint64_t> file_size(const std::string& path);

// True for a database that is one file at a plain path; in-memory, URI,
// shared-cache and immutable databases are not watched and not created here.
bool is_plain_file(const OpenOptions& options);

// Creates `path` when it does not exist, empty and with mode 0600 (the umask can
// only take rights away), so that SQLite, which gives the "-wal" and "-shm" files
// the mode of the database file, never makes any of them readable by others. An
// existing file is left as it is. Failures are left for SQLite's own open to report.
void create_owner_only(const std::string& path);

// True when this process may write the database file at `path` and those of its
// "-wal" and "-shm" files that exist, asked of the kernel without opening them
// (closing any descriptor of the file would drop SQLite's locks on it).
bool writable_now(const std::string& path);

// SQLite creates "-shm" (and "-wal") with the mode the database file has at that
// moment, so one created while the file was read-only stays so after the file is
// writable again, and every connection that opens it cannot write. Gives such a
// file of ours the owner's write right back when the database file has it again.
void restore_write_right_of_companions(const std::string& path);

// The identity of the file the pool's connections must be open on. Thread-safe.
class FileWatch {
public:
    using Clock = std::chrono::steady_clock;
    FileWatch(std::string path, std::chrono::milliseconds interval) : path_(std::move(path)), interval_(interval) {}

    // The pool's file now, or nothing while it is gone: the file at the path is not
    // the one the connections opened. Looks at the path at most once per interval;
    // the first time the file is found gone or replaced it logs an ERROR.
    std::optional<FileIdentity> current(Clock::time_point now);
    // A connection has just opened the file `identity` at the path: from now on that
    // is the pool's file. After a loss this logs that the file is back.
    void opened(FileIdentity identity);
    // Whether a connection ever opened the file; from then on the pool must not
    // create it again (a new empty file would have no schema).
    bool ever_opened() const;

private:
    void lose(const char* why);

    const std::string path_;
    const std::chrono::milliseconds interval_;
    mutable std::mutex mutex_;
    std::optional<FileIdentity> file_;  // nothing before the first open and while lost
    bool ever_opened_ = false;
    Clock::time_point checked_{};
};

}  // namespace quorvane::storage
