#pragma once
// The files that large replies go on in once the replies' budget has no more
// room for them: each a file of the server's own, made unlinked (O_TMPFILE, or
// made and unlinked at once) with mode 0600, so that it is gone whenever its
// descriptor is closed, also when the process is killed. The bytes of all the
// files at once are bounded, and one file never holds more than half of that
// bound, so that a reply that can never fit is refused as soon as it passes
// that half and never shuts out the replies that can. A write the disk refuses
// (full, read-only, failing) is told in the log with the system's reason, once
// a burst for all the files.
//
//   auto file = files->open();                    // none: no file could be made
//   if (!file->write(bytes)) ... refused: its bytes passed a bound, or the disk's ...
//   file->read_at(offset, buffer);                // when it is sent
//   // the file and its bytes go when `file` does
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/log_pace.hpp"

namespace quorvane::http {

class ReplyFiles;

// One reply's file: written once, front to back, then read from any offset.
class ReplyFile {
public:
    ReplyFile(ReplyFile&& other) noexcept;
    ReplyFile& operator=(ReplyFile&& other) noexcept;
    ReplyFile(const ReplyFile&) = delete;
    ReplyFile& operator=(const ReplyFile&) = delete;
    ~ReplyFile();

    // Why a write was refused: its bytes would take the file past half the
    // files' bound or the files past their bound, or the disk refused them.
    enum class Refusal { bound, disk };
    // Appends `bytes`, or tells why not (the file keeps what it had).
    std::expected<void, Refusal> write(std::string_view bytes);
    // Reads up to `size` bytes from `offset` into `out`; how many were read, or
    // -1 on an error.
    std::int64_t read_at(std::uint64_t offset, char* out, std::size_t size) const;
    std::uint64_t size() const { return size_; }

private:
    friend class ReplyFiles;
    ReplyFile(std::shared_ptr<ReplyFiles> files, int fd) : files_(std::move(files)), fd_(fd) {}
    void close();

    std::shared_ptr<ReplyFiles> files_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

class ReplyFiles : public std::enable_shared_from_this<ReplyFiles> {
public:
    // Files in `dir`, of at most `bound` bytes at once.
    ReplyFiles(std::filesystem::path dir, std::uint64_t bound);

    // A new, empty file; the reason when none can be made.
    std::expected<ReplyFile, std::string> open();

    std::uint64_t bound() const { return bound_; }
    // The bytes the files hold now, and the most they held at once.
    std::uint64_t in_use() const { return in_use_.load(); }
    std::uint64_t peak() const { return peak_.load(); }
    // Files open now.
    std::size_t open_files() const { return open_files_.load(); }
    const std::filesystem::path& dir() const { return dir_; }

private:
    friend class ReplyFile;
    // Takes `bytes` more for a file that holds `held`; false when they do not fit.
    bool take(std::uint64_t held, std::uint64_t bytes);
    void give_back(std::uint64_t bytes);
    void closed() { --open_files_; }
    // Tells of a write the disk refused with `error` (an errno): a WARN once a
    // burst, DEBUG lines between.
    void disk_refused(int error);

    const std::filesystem::path dir_;
    const std::uint64_t bound_;
    std::atomic<std::uint64_t> in_use_{0};
    std::atomic<std::uint64_t> peak_{0};
    std::atomic<std::size_t> open_files_{0};
    std::mutex disk_refusals_mutex_;  // the pool's threads write the files
    LogPace disk_refusals_{std::chrono::seconds(10)};
};

}  // namespace quorvane::http
