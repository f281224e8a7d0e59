// Files created new, written and synced, then renamed into place: what is
// refused, the modes they get, and that no temporary file stays behind.
#include "common/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The permission bits a new file gets under `mask`.
fs::perms mode_under_umask(const fs::path& path, FileAccess access, mode_t mask) {
    // The umask belongs to the whole process, so the old value goes back right after the write and
    // before the check, which keeps it from reaching later cases.
    const mode_t old_mask = ::umask(mask);
    const auto written = write_new_file(path, "x", access);
    ::umask(old_mask);
    // EXPECT rather than ASSERT, because gtest's fatal checks only compile in functions returning
    // void.
    EXPECT_TRUE(written) << (written ? "" : describe(written.error()));
    return fs::status(path).permissions();
}

class FilesTest : public ::testing::Test {
protected:
    void TearDown() override {
        // With an error_code, remove_all reports a failed clean-up here instead of throwing out of
        // TearDown.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Directory order is unspecified, so the names are sorted before tests compare them. Names
    // starting with a dot are listed too, so a leftover ".tmp" shows up.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    // gtest builds a new fixture object for each test, so no two tests share this directory.
    const fs::path dir_ = testing::make_temp_dir();
};

TEST_F(FilesTest, NewFileGetsItsModeAndTheWholeContent) {
    using P = fs::perms;
    const P owner = P::owner_read | P::owner_write;
    struct Case {
        const char* name;
        FileAccess access;
        mode_t mask;
        P mode;
    };
    // Umask 0277 would cut 0600 to 0400, yet 0600 is expected: owner-only must not depend on the
    // umask. World-readable does follow it: 0644 under 077 gives 0600.
    const std::vector<Case> cases{
        {"owner-only, no umask", FileAccess::owner_only, 0, owner},
        {"owner-only, a umask that takes the owner's write", FileAccess::owner_only, 0277, owner},
        {"world-readable, no umask", FileAccess::world_readable, 0, owner | P::group_read | P::others_read},
        {"world-readable, umask 077", FileAccess::world_readable, 077, owner},
    };
    for (const auto& c : cases) EXPECT_EQ(mode_under_umask(dir_ / c.name, c.access, c.mask), c.mode) << c.name;

    // The files above hold a single byte; this one is long enough for a cut-off write to show.
    const std::string content(100000, 'q');
    ASSERT_TRUE(write_new_file(dir_ / "big", content, FileAccess::owner_only));
    EXPECT_EQ(slurp(dir_ / "big"), content);
}

TEST_F(FilesTest, NewFileIsNeverWrittenOverAFileOrThroughALink) {
    put(dir_ / "precious", "keep me");
    fs::create_symlink(dir_ / "precious", dir_ / "link");
    fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
    // A link counts as an existing name, whether or not its target exists, so all three fail at
    // the create step with EEXIST.
    for (const char* name : {"precious", "link", "dangling"}) {
        const auto written = write_new_file(dir_ / name, "new", FileAccess::owner_only);
        ASSERT_FALSE(written) << name;
        EXPECT_EQ(written.error().step, FileError::Step::create) << name;
        EXPECT_EQ(written.error().code, EEXIST) << name;
    }
    EXPECT_EQ(slurp(dir_ / "precious"), "keep me");
    EXPECT_FALSE(fs::exists(dir_ / "nowhere")) << "a dangling link is not followed either";
}

TEST_F(FilesTest, RenameReplacesOrKeepsTheTargetAndLeavesNoTemporaryFile) {
    put(dir_ / "target", "old");
    const auto kept = write_then_rename(dir_ / ".tmp", dir_ / "target", "new", {.existing = ExistingTarget::keep});
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().step, FileError::Step::rename);
    EXPECT_EQ(kept.error().code, EEXIST);
    // The error carries the path of the target, not that of the temporary file.
    EXPECT_EQ(kept.error().path, dir_ / "target");
    EXPECT_EQ(slurp(dir_ / "target"), "old");
    // The refused rename must also have removed ".tmp".
    EXPECT_EQ(names(), std::vector<std::string>{"target"});

    ASSERT_TRUE(write_then_rename(dir_ / ".tmp", dir_ / "target", "new", {.existing = ExistingTarget::replace}));
    EXPECT_EQ(slurp(dir_ / "target"), "new");
    // With keep, a rename still succeeds as long as the target name is free.
    ASSERT_TRUE(write_then_rename(dir_ / ".tmp", dir_ / "fresh", "first",
                                  {.existing = ExistingTarget::keep, .sync_rename = true}));
    EXPECT_EQ(slurp(dir_ / "fresh"), "first");
    EXPECT_EQ(names(), (std::vector<std::string>{"fresh", "target"}));
}

TEST_F(FilesTest, AFailedRenameRemovesTheTemporaryFileAndNamesTheTarget) {
    // A file cannot be renamed over a directory, so the write works and the rename step fails.
    fs::create_directories(dir_ / "full" / "x");
    const auto failed = write_then_rename(dir_ / ".tmp", dir_ / "full", "new", {});
    ASSERT_FALSE(failed);
    // rfind with position 0 tests for a prefix; the system's reason after the colon is left open.
    EXPECT_EQ(describe(failed.error()).rfind("rename to " + (dir_ / "full").string() + ": ", 0), 0u)
        << describe(failed.error());
    EXPECT_EQ(names(), std::vector<std::string>{"full"});
}

TEST(FileErrors, DescribeNamesTheStepThePathAndTheReason) {
    // The reasons are the platform's own errno texts, so these strings depend on its C library.
    EXPECT_EQ(describe({FileError::Step::create, "/d/a.tmp", ENOENT}), "create /d/a.tmp: No such file or directory");
    EXPECT_EQ(describe({FileError::Step::write, "/d/a.tmp", ENOSPC}), "write /d/a.tmp: No space left on device");
    EXPECT_EQ(describe({FileError::Step::rename, "/d/a", EACCES}), "rename to /d/a: Permission denied");
}

}  // namespace
}  // namespace quorvane
