/*
 * Writes a new file in full and moves it to its final name, reporting a failure as the step, the
 * path and the errno value. In write_then_rename the content is written and synced under a
 * temporary name first, and only then does the file take the target name, so a reader of the
 * target does not meet half-written content. temporary_beside makes a name suited to that call.
 */
#include "common/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "common/random.hpp"

namespace quorvane {
namespace {

using Step = FileError::Step;

std::string_view step_text(Step step) {
    switch (step) {
        case Step::create:
            return "create";
        case Step::write:
            return "write";
        case Step::rename:
            return "rename to";
    }
    return "write";
}

// 0, or the errno of the write that failed.
int write_all(int fd, std::string_view rest) {
    while (!rest.empty()) {
        // A write may take fewer bytes than offered: if 4096 of 10000 are taken, the next pass
        // offers the remaining 5904.
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // Without this, a write that makes no progress would loop forever.
        if (n == 0) return EIO;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Falls back to a hard link where the file system has no no-replace rename.
// Sets errno on failure.
bool move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Only these two codes lead to the fallback; others, such as EEXIST for a taken name, are
    // final.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // link fails on an existing name too, so the fallback also never replaces a file.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

std::string describe(const FileError& error) {
    return std::string(step_text(error.step)) + " " + error.path.string() + ": " +
           std::error_code(error.code, std::generic_category()).message();
}

// Once the file is created, any failure removes it again and is reported as Step::write, even one
// from fchmod, fsync or close.
std::expected<void, FileError> write_new_file(const std::filesystem::path& path, std::string_view content,
                                              FileAccess access) {
    const mode_t mode = access == FileAccess::owner_only ? S_IRUSR | S_IWUSR : S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
    // O_EXCL fails on any existing name, a link included; O_NOFOLLOW says so twice.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(FileError{Step::create, path, errno});
    int failure = 0;
    // The umask may have taken bits from `mode`; an owner-only file gets it exactly.
    if (access == FileAccess::owner_only && ::fchmod(fd, mode) != 0) failure = errno;
    if (failure == 0) failure = write_all(fd, content);
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    // The descriptor is closed on every path, but an earlier error is the one kept.
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0) return {};
    ::unlink(path.c_str());
    return std::unexpected(FileError{Step::write, path, failure});
}

std::expected<void, FileError> rename_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                           ExistingTarget existing) {
    const bool moved =
        existing == ExistingTarget::replace ? ::rename(from.c_str(), to.c_str()) == 0 : move_no_replace(from, to);
    if (moved) return {};
    return std::unexpected(FileError{Step::rename, to, errno});
}

// Best effort: a failure is not reported. An empty path, the parent of a bare file name, means the
// current directory.
void sync_directory(const std::filesystem::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::filesystem::path temporary_beside(const std::filesystem::path& target) {
    // The same directory keeps the rename within one file system, which rename requires.
    return target.parent_path() / ("." + target.filename().string() + "." + to_hex(random_bytes(8)) + ".tmp");
}

std::expected<void, FileError> write_then_rename(const std::filesystem::path& temporary,
                                                 const std::filesystem::path& target, std::string_view content,
                                                 FilePlacing how) {
    // No unlink here: write_new_file has removed what it created, and a name that already existed
    // is not ours to delete.
    if (auto written = write_new_file(temporary, content, how.access); !written) return written;
    if (auto renamed = rename_file(temporary, target, how.existing); !renamed) {
        ::unlink(temporary.c_str());
        return renamed;
    }
    if (how.sync_rename) sync_directory(target.parent_path());
    return {};
}

}  // namespace quorvane
