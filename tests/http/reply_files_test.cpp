// A reply file's write is refused by the files' bounds or by the disk; the
// disk's refusal is told in the log with the system's reason, once a burst for
// all the files, and the file keeps what it had.
#include "http/reply_files.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/text_lines.hpp"

namespace quorvane::http {
namespace {

using Refusal = ReplyFile::Refusal;

// While it lives, no file of this process grows past `bytes`: a write past it
// fails with EFBIG ("File too large"), as a full disk's fails with ENOSPC.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        previous_ = ::signal(SIGXFSZ, SIG_IGN);  // else the write ends the process
        const rlimit limit{bytes, before_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        ::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before_{};
    sighandler_t previous_ = SIG_DFL;
};

TEST(ReplyFiles, AWriteTheDiskRefusesIsToldWithTheSystemsReasonOnceABurst) {
    const auto dir = testing::make_temp_dir();
    auto files = std::make_shared<ReplyFiles>(dir, std::uint64_t{1} << 30);
    auto bounded = std::make_shared<ReplyFiles>(dir, 64 * 1024);
    auto first = files->open();
    auto second = files->open();
    auto small = bounded->open();
    ASSERT_TRUE(first && second && small);
    testing::LogCapture log;
    {
        const FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(first->write(std::string(60 * 1024, 'a')));
        // Past the limit within the write: what was written of it is cut off again.
        EXPECT_EQ(first->write(std::string(8 * 1024, 'b')), std::unexpected(Refusal::disk));
        EXPECT_EQ(second->write(std::string(100 * 1024, 'c')), std::unexpected(Refusal::disk));
        // Past half the bound: refused before the disk is asked, and not told here.
        EXPECT_EQ(small->write(std::string(40 * 1024, 'd')), std::unexpected(Refusal::bound));
    }
    EXPECT_EQ(first->size(), 60u * 1024);
    EXPECT_EQ(second->size(), 0u);
    EXPECT_EQ(files->in_use(), 60u * 1024) << "a refused write keeps its bytes of the bound";
    char kept[4];
    ASSERT_EQ(first->read_at(60 * 1024 - 2, kept, sizeof kept), 2);
    EXPECT_EQ(std::string(kept, 2), "aa");
    const std::string told = "quorvane: a reply file in \"" + dir.string() +
                             "\" could not be written: File too large; its reply is refused";
    EXPECT_EQ(testing::lines_with(log.text(), "WARN " + told).size(), 1u) << "one WARN for the burst:\n" << log.text();
    EXPECT_EQ(testing::lines_with(log.text(), "DEBUG " + told).size(), 1u) << log.text();
    std::filesystem::remove_all(dir);  // the files are unlinked: they go with their descriptors
}

}  // namespace
}  // namespace quorvane::http
