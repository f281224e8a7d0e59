#pragma once
// Files written whole or not at all: created new (never over an existing file,
// never through a link), written, flushed to disk, then renamed into place.
//
//   auto written = write_then_rename(dir / ".app.json.tmp", dir / "app.json", text,
//                                    {.access = FileAccess::world_readable});
//   if (!written) log::warn("...", "{}", describe(written.error()));
//
// A reader of the target meets the old file or the whole new one, never a part.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

enum class FileAccess {
    owner_only,      // read and write for the owner only, whatever the umask
    world_readable,  // read and write for the owner, read for all, as far as the umask allows
};

// What a rename does when the target exists.
enum class ExistingTarget {
    replace,  // the name is replaced (a link there is replaced, not followed)
    keep,     // the rename fails with EEXIST and the target stays as it is
};

struct FileError {
    enum class Step { create, write, rename };
    Step step;
    std::filesystem::path path;  // the file created or written; the target of a rename
    int code;                    // errno
};

// "create <path>: <reason>", "write <path>: <reason>", "rename to <path>: <reason>".
std::string describe(const FileError& error);

// Creates `path`, which must not exist, writes all of `content` and syncs it to
// disk. When a step after the creation fails, the file is removed again.
std::expected<void, FileError> write_new_file(const std::filesystem::path& path, std::string_view content,
                                              FileAccess access);

// Renames `from` to `to`, on the same file system.
std::expected<void, FileError> rename_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                           ExistingTarget existing);

// Flushes the entries of `dir` ("" is the working directory) to disk, so that a
// rename in it outlasts a crash. Best effort: a failure is not reported.
void sync_directory(const std::filesystem::path& dir);

struct FilePlacing {
    FileAccess access = FileAccess::owner_only;
    ExistingTarget existing = ExistingTarget::replace;
    bool sync_rename = false;  // sync the target's directory after the rename
};

// A name beside `target` for the file that is to replace it: ".<name>.<16 hex
// digits>.tmp", new on every call, so that one a crash left behind is never in
// the way.
std::filesystem::path temporary_beside(const std::filesystem::path& target);

// write_new_file to `temporary` (a name in the target's directory that readers
// skip), then rename_file to `target`. The temporary file this call created
// never stays behind.
std::expected<void, FileError> write_then_rename(const std::filesystem::path& temporary,
                                                 const std::filesystem::path& target, std::string_view content,
                                                 FilePlacing how);

}  // namespace quorvane
