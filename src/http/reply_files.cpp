/*
 * Holds large replies in unlinked temporary files and counts their bytes against one shared bound.
 * ReplyFiles::open gives each file a shared pointer to its maker, so a ReplyFiles object must
 * itself be held by a shared_ptr, and it outlives its files. A write reserves its bytes first,
 * then writes them, and returns the reservation when the disk fails; closing a file returns all it
 * holds. The counters are atomics because several threads write files at once.
 */
#include "http/reply_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/log.hpp"

namespace quorvane::http {

namespace {

std::string errno_text() { return std::strerror(errno); }

// An unlinked file of mode 0600 in `dir`: O_TMPFILE where the file system has
// it, else a named file that is unlinked at once.
std::expected<int, std::string> unlinked_file(const std::filesystem::path& dir) {
#ifdef O_TMPFILE
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // These errors are taken to mean that O_TMPFILE is not supported here, so the named file is
    // tried; any other error, such as a full disk, is final.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return std::unexpected(errno_text());
#endif
    std::string name = (dir / "quorvane-reply-XXXXXX").string();
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named < 0) return std::unexpected(errno_text());
    ::unlink(name.c_str());
    ::fchmod(named, 0600);
    return named;
}

}  // namespace

ReplyFile::ReplyFile(ReplyFile&& other) noexcept
    : files_(std::move(other.files_)), fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

ReplyFile& ReplyFile::operator=(ReplyFile&& other) noexcept {
    if (this != &other) {
        // The old file goes first: its bytes must return to its own `files_` before that pointer
        // is replaced.
        close();
        files_ = std::move(other.files_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

ReplyFile::~ReplyFile() { close(); }

void ReplyFile::close() {
    // A moved-from file has no descriptor and a null `files_`, so this check also keeps the calls
    // below off a null pointer.
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    files_->give_back(size_);
    files_->closed();
    size_ = 0;
}

std::expected<void, ReplyFile::Refusal> ReplyFile::write(std::string_view bytes) {
    if (fd_ < 0 || !files_->take(size_, bytes.size())) return std::unexpected(Refusal::bound);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            // All the bytes were reserved, so all go back, however many were written. The seek
            // below is needed because ftruncate leaves the file position where it was, and the
            // next append would leave a hole.
            files_->give_back(bytes.size());
            // What was written of these bytes is cut off again, so that the file
            // holds what it had.
            if (::ftruncate(fd_, static_cast<off_t>(size_)) == 0) ::lseek(fd_, static_cast<off_t>(size_), SEEK_SET);
            files_->disk_refused(error);
            return std::unexpected(Refusal::disk);
        }
        done += static_cast<std::size_t>(n);
    }
    size_ += bytes.size();
    return {};
}

std::int64_t ReplyFile::read_at(std::uint64_t offset, char* out, std::size_t size) const {
    while (true) {
        const auto n = ::pread(fd_, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

ReplyFiles::ReplyFiles(std::filesystem::path dir, std::uint64_t bound) : dir_(std::move(dir)), bound_(bound) {}

std::expected<ReplyFile, std::string> ReplyFiles::open() {
    auto fd = unlinked_file(dir_);
    if (!fd) return std::unexpected(std::move(fd.error()));
    ++open_files_;
    return ReplyFile(shared_from_this(), *fd);
}

bool ReplyFiles::take(std::uint64_t held, std::uint64_t bytes) {
    // With a bound of 100, a file holding 30 may take 20 more but not 21.
    if (held + bytes > bound_ / 2) return false;
    // A failed exchange reloads `now`, so the bound is tested again on each turn and two threads
    // cannot both take the last room.
    auto now = in_use_.load();
    do {
        if (now + bytes > bound_) return false;
    } while (!in_use_.compare_exchange_weak(now, now + bytes));
    auto peak = peak_.load();
    while (now + bytes > peak && !peak_.compare_exchange_weak(peak, now + bytes)) {
    }
    return true;
}

void ReplyFiles::give_back(std::uint64_t bytes) { in_use_ -= bytes; }

void ReplyFiles::disk_refused(int error) {
    // The lock covers the pacing only; the line is logged after it is released.
    const bool due = [&] {
        std::lock_guard lock(disk_refusals_mutex_);
        return disk_refusals_.due(LogPace::Clock::now());
    }();
    const auto level = due ? log::Level::warn : log::Level::debug;
    log::emit(level, "quorvane", "a reply file in \"{}\" could not be written: {}; its reply is refused", dir_.string(),
              std::strerror(error));
}

}  // namespace quorvane::http
