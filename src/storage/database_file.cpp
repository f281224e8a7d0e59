// The database file on disk: its identity, its creation with owner-only rights and
// the watch for its removal or replacement.
#include "storage/database_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/log.hpp"
#include "storage/pool.hpp"

namespace quorvane::storage {

// stat follows symbolic links, so a link at the path yields its target's identity, and pointing
// the link at another file shows up as a replacement.
std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat seen {};
    if (::stat(path.c_str(), &seen) != 0) return std::nullopt;
    return FileIdentity{seen.st_dev, seen.st_ino};
}

std::optional<std::uint64_t> file_size(const std::string& path) {
    struct stat seen {};
    if (::stat(path.c_str(), &seen) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(seen.st_size);
}

bool is_plain_file(const OpenOptions& options) {
    // The "unix..." file systems are SQLite's own files with other locking; any other
    // may keep its data elsewhere than at the path.
    bool files = options.vfs.empty() || options.vfs.starts_with("unix");
    return files && !options.in_memory && !options.uri && !options.shared_cache && !options.immutable;
}

void create_owner_only(const std::string& path) {
    // O_EXCL fails the open when something is already at the path, so the descriptor closed below
    // belongs to a file just created. Closing one of an existing database would drop the POSIX
    // locks SQLite holds on it in this process.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

bool writable_now(const std::string& path) {
    // AT_EACCESS: with the effective user and capabilities, as open would.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
    for (const char* suffix : {"-wal", "-shm"}) {
        auto companion = path + suffix;
        // A companion that does not exist (ENOENT) is no obstacle; any other failure counts as not
        // writable.
        if (::faccessat(AT_FDCWD, companion.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) return false;
    }
    return true;
}

void restore_write_right_of_companions(const std::string& path) {
    struct stat db {};
    if (::stat(path.c_str(), &db) != 0 || !(db.st_mode & S_IWUSR)) return;
    for (const char* suffix : {"-shm", "-wal"}) {
        auto companion = path + suffix;
        struct stat seen {};
        // Skips a companion that is missing, already has the owner's write bit, or belongs to
        // another user.
        if (::stat(companion.c_str(), &seen) != 0 || (seen.st_mode & S_IWUSR) || seen.st_uid != ::geteuid()) continue;
        // The mask keeps just the permission bits of st_mode: a regular file's 0100640 becomes
        // 0640.
        if (::chmod(companion.c_str(), db.st_mode & 0777) == 0)
            log::info(pool_log_target,
                      "\"{}\" was left read-only by a read-only spell of the database file; "
                      "given the database file's mode {:o} again",
                      companion, db.st_mode & 0777);
    }
}

std::optional<FileIdentity> FileWatch::current(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // While file_ is empty, before the first open or after a loss, the path is not looked at and
    // only opened() can set a file again. With a 1 s interval and a look at 10.0 s, a call at 10.9
    // s returns the stored identity and one at 11.0 s looks again.
    if (file_ && now - checked_ >= interval_) {
        checked_ = now;
        auto seen = file_identity(path_);
        if (!seen) {
            lose("removed");
        } else if (*seen != *file_) {
            lose("replaced by another file");
        }
    }
    return file_;
}

void FileWatch::opened(FileIdentity identity) {
    std::lock_guard lock(mutex_);
    // Replaced between two looks: the loss is still news.
    if (file_ && *file_ != identity) lose("replaced by another file");
    // lose() has emptied file_ by now if the identity differed, so a replacement first noticed
    // here logs the loss and then the return.
    if (!file_ && ever_opened_)
        log::info(pool_log_target, "the database file \"{}\" is back; connections open on it again", path_);
    file_ = identity;
    ever_opened_ = true;
}

bool FileWatch::ever_opened() const {
    std::lock_guard lock(mutex_);
    return ever_opened_;
}

// Expects mutex_ to be held by the caller, as current() and opened() do. Emptying file_ also stops
// further looks, so one loss is logged once rather than at every interval.
void FileWatch::lose(const char* why) {
    log::error(pool_log_target,
               "the database file \"{}\" was {} while the pool had it open; its connections are closed and every "
               "database job fails until the file is back at its path",
               path_, why);
    file_.reset();
}

}  // namespace quorvane::storage
