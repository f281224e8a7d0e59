// The pool against faults from outside the process: another process holding the
// write lock, a file that was read-only for a while, the file removed or replaced
// under a running pool, and the rights new database files are created with.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "file_faults.hpp"
#include "storage/pool.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace quorvane::storage {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = StorageError::Kind;
using testing::OutsideWriter;

class PoolFileFaults : public ::testing::Test {
protected:
    void TearDown() override {
        pool_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // A pool on `file` (created with table t when missing) with a short busy timeout.
    std::shared_ptr<Pool> open(const std::filesystem::path& file, PoolLimits limits = {},
                               std::chrono::milliseconds busy_timeout = 10s) {
        OpenOptions options;
        options.filename = file.string();
        options.busy_timeout = busy_timeout;
        auto pool = Pool::open(options, limits);
        EXPECT_TRUE(pool) << pool.error().message;
        if (!pool) return nullptr;
        auto made =
            (*pool)->run_sync([](Connection& c) { return c.execute_batch("CREATE TABLE IF NOT EXISTS t (x)"); });
        EXPECT_TRUE(made) << made.error().message;
        return *pool;
    }

    static Result<std::int64_t> insert(Pool& pool, int x) {
        return pool.transaction_sync([x](Connection& c) { return c.execute("INSERT INTO t VALUES (?1)", {x}); });
    }
    static Result<std::int64_t> rows(Pool& pool) {
        auto row = pool.run_sync([](Connection& c) { return c.fetch_one("SELECT count(*) FROM t"); });
        if (!row) return std::unexpected(row.error());
        return row->integer(0);
    }

    std::filesystem::path dir_ = testing::make_temp_dir();
    std::filesystem::path file_ = dir_ / "pool.db";
    std::shared_ptr<Pool> pool_;
};

// --- Another process holds the write lock -------------------------------------------

struct Answer {
    Result<std::int64_t> result;
    Clock::duration took;  // from the call
};

std::future<Answer> write_async(Pool& pool, int x) {
    return std::async(std::launch::async, [&pool, x] {
        auto called = Clock::now();
        auto result = pool.transaction_sync([x](Connection& c) { return c.execute("INSERT INTO t VALUES (?1)", {x}); });
        return Answer{std::move(result), Clock::now() - called};
    });
}

// Twelve queued writes used to hold all five connections (one waiting for the
// lock, four for the process's own writer turn): reads waited for the writes ahead
// of them, and the writes failed one busy timeout after another.
TEST_F(PoolFileFaults, OutsideWriteLockLeavesReadsFreeAndFailsEachWriteOnItsOwnTime) {
    constexpr auto busy = 1s;
    pool_ = open(file_, {}, busy);
    ASSERT_TRUE(pool_);
    ASSERT_TRUE(insert(*pool_, 0));
    OutsideWriter writer(file_);

    std::vector<std::future<Answer>> writes;
    for (int i = 1; i <= 12; ++i) writes.push_back(write_async(*pool_, i));
    std::this_thread::sleep_for(100ms);  // the writes are queued

    for (int i = 0; i < 3; ++i) {
        auto started = Clock::now();
        auto count = rows(*pool_);
        ASSERT_TRUE(count) << count.error().message;
        EXPECT_EQ(*count, 1);
        EXPECT_LT(Clock::now() - started, 3s) << "a read waited behind the writes";
    }
    for (auto& write : writes) {
        auto answer = write.get();
        ASSERT_FALSE(answer.result) << "written while another process held the lock";
        EXPECT_EQ(answer.result.error().kind, Kind::busy);
        EXPECT_EQ(answer.result.error().message, "database is locked");
        EXPECT_LT(answer.took, busy + 1500ms) << "answered later than a busy timeout after its call";
    }
    writer.release();
    EXPECT_TRUE(insert(*pool_, 13));
    EXPECT_EQ(rows(*pool_).value_or(-1), 2);
}

// The turn taken from the busy timeout must not fail writes that the lock's end
// reaches in time.
TEST_F(PoolFileFaults, QueuedWritesSucceedWhenTheOutsideLockEndsInTime) {
    pool_ = open(file_, {}, 3s);
    ASSERT_TRUE(pool_);
    OutsideWriter writer(file_);
    std::vector<std::future<Answer>> writes;
    for (int i = 0; i < 8; ++i) writes.push_back(write_async(*pool_, i));
    std::this_thread::sleep_for(300ms);
    writer.release();
    for (auto& write : writes) {
        auto answer = write.get();
        EXPECT_TRUE(answer.result) << answer.result.error().message;
    }
    EXPECT_EQ(rows(*pool_).value_or(-1), 8);
}

// Opening the first connection waits for a lock held from outside, as long as the
// busy timeout allows: a short acquire timeout used to fail the whole open.
TEST_F(PoolFileFaults, TheFirstConnectionWaitsForAnOutsideLockBeyondTheAcquireTimeout) {
    OutsideWriter writer(file_);  // a new file, in SQLite's rollback mode: a write lock holds reads
    auto opening = std::async(std::launch::async, [&] {
        OpenOptions options;
        options.filename = file_.string();
        return Pool::open(options, {.acquire_timeout = 100ms});
    });
    // Five acquire timeouts on, it still waits for the lock.
    EXPECT_EQ(opening.wait_for(500ms), std::future_status::timeout);
    writer.release();
    ASSERT_EQ(opening.wait_for(10s), std::future_status::ready);
    auto pool = opening.get();
    ASSERT_TRUE(pool) << pool.error().message;
    EXPECT_TRUE((*pool)->run_sync([](Connection& c) { return c.fetch_one("SELECT count(*) FROM sqlite_schema"); }));
}

// --- A read-only spell ----------------------------------------------------------------

// Holds `n` connections at once, so the pool opens that many.
void use_connections_at_once(Pool& pool, int n) {
    std::latch all(n);
    std::vector<std::future<Result<void>>> held;
    for (int i = 0; i < n; ++i)
        held.push_back(std::async(std::launch::async, [&] {
            return pool.run_sync([&](Connection&) -> Result<void> {
                all.arrive_and_wait();
                return {};
            });
        }));
    for (auto& h : held) EXPECT_TRUE(h.get());
}

// SQLite opens a file it may not write read-only without saying so; such a
// connection used to refuse every write until it was closed for age (30 minutes).
// A pool opened in the spell also has SQLite create the "-shm" file read-only.
TEST_F(PoolFileFaults, ConnectionsOpenedWhileTheFileWasReadOnlyWriteAgainOnceItIsWritable) {
    struct Case {
        const char* name;
        bool pool_opened_in_spell;  // else: four of five connections are
    };
    for (const auto& c : {Case{"pool opened in the spell", true}, Case{"connections opened in the spell", false}}) {
        SCOPED_TRACE(c.name);
        testing::WithoutFileOverride as_owner;
        auto file = dir_ / fmt::format("spell-{}.db", c.pool_opened_in_spell);
        open(file).reset();  // the file and its table exist
        if (!c.pool_opened_in_spell) pool_ = open(file);
        ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
        if (c.pool_opened_in_spell) pool_ = open(file);
        ASSERT_TRUE(pool_);
        use_connections_at_once(*pool_, 5);
        for (int i = 0; i < 30; ++i) EXPECT_TRUE(rows(*pool_));
        // Reopened connections would each leave a descriptor behind.
        EXPECT_LE(testing::descriptors_of(file), 5);
        auto refused = insert(*pool_, 1);
        if (c.pool_opened_in_spell) {
            ASSERT_FALSE(refused) << "the file was writable after all";
            EXPECT_EQ(refused.error().sqlite_code & 0xff, 8) << refused.error().message;  // SQLITE_READONLY
        }

        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        int failed = 0;
        std::string refusal;
        for (int i = 0; i < 20; ++i) {
            auto written = insert(*pool_, i);
            if (written) continue;
            ++failed;
            refusal = written.error().message;
        }
        EXPECT_EQ(failed, 0) << "writes refused after the file was writable again: " << refusal;
        pool_.reset();
    }
}

// --- The file removed or replaced -----------------------------------------------------

TEST_F(PoolFileFaults, RemovedFileRefusesEveryJobUntilItIsBackAndIsNeverCreatedAgain) {
    auto data = dir_ / "data";
    auto away = dir_ / "away";
    std::filesystem::create_directory(data);
    auto file = data / "pool.db";
    pool_ = open(file, {.file_check = 20ms});
    ASSERT_TRUE(pool_);
    ASSERT_TRUE(insert(*pool_, 1));
    use_connections_at_once(*pool_, 5);

    testing::LogCapture log;
    std::filesystem::rename(data, away);
    std::this_thread::sleep_for(50ms);  // past the next look at the path
    for (int i = 0; i < 3; ++i) {
        auto write = insert(*pool_, 2);
        ASSERT_FALSE(write) << "written into a file that is no longer at its path";
        EXPECT_EQ(write.error().kind, Kind::open) << write.error().message;
        EXPECT_FALSE(rows(*pool_)) << "read from a file that is no longer at its path";
    }
    // An empty directory at the old place: still no database there.
    std::filesystem::create_directory(data);
    EXPECT_FALSE(insert(*pool_, 3));
    EXPECT_FALSE(std::filesystem::exists(file)) << "a new empty database was created";
    std::filesystem::remove(data);

    std::filesystem::rename(away, data);
    auto written = insert(*pool_, 4);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(rows(*pool_).value_or(-1), 2);

    auto text = log.text();
    auto lost = fmt::format("ERROR {}: the database file \"{}\" was removed while the pool had it open",
                            pool_log_target, file.string());
    auto first = text.find(lost);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(lost, first + 1), std::string::npos) << "logged more than once:\n" << text;
    EXPECT_NE(text.find(fmt::format(" INFO {}: the database file \"{}\" is back", pool_log_target, file.string())),
              std::string::npos)
        << text;
}

TEST_F(PoolFileFaults, ReplacedFileIsTakenUpAndTheOldOneLeftAlone) {
    // Whole directories change places, so that no file's write-ahead log meets another.
    auto data = dir_ / "data";
    auto restored = dir_ / "restored";
    std::filesystem::create_directory(data);
    std::filesystem::create_directory(restored);
    pool_ = open(data / "pool.db", {.file_check = 20ms});
    ASSERT_TRUE(pool_);
    ASSERT_TRUE(insert(*pool_, 1));
    use_connections_at_once(*pool_, 3);
    {
        auto other = open(restored / "pool.db");
        ASSERT_TRUE(other);
        ASSERT_TRUE(insert(*other, 7) && insert(*other, 8));
    }

    // One connection to the old file is busy while the files change places.
    std::promise<void> release;
    std::latch holding(1);
    auto busy = std::async(std::launch::async, [&] {
        return pool_->run_sync([&](Connection&) -> Result<void> {
            holding.count_down();
            release.get_future().wait();
            return {};
        });
    });
    holding.wait();

    testing::LogCapture log;
    std::filesystem::rename(data, dir_ / "old");
    std::filesystem::rename(restored, data);
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(insert(*pool_, 9));
    EXPECT_EQ(rows(*pool_).value_or(-1), 3) << "jobs ran on the file that was replaced";
    // The last connection to the old file closes while the new file is in use:
    // SQLite must not take the new file's write-ahead log and index with it.
    release.set_value();
    ASSERT_TRUE(busy.get());
    use_connections_at_once(*pool_, 5);
    for (int i = 10; i < 20; ++i) ASSERT_TRUE(insert(*pool_, i));
    EXPECT_EQ(rows(*pool_).value_or(-1), 13);
    pool_.reset();
    pool_ = open(data / "pool.db");
    ASSERT_TRUE(pool_);
    EXPECT_EQ(rows(*pool_).value_or(-1), 13) << "the new file lost its write-ahead log";
    auto text = log.text();
    EXPECT_NE(text.find("was replaced by another file while the pool had it open"), std::string::npos) << text;
    EXPECT_NE(text.find("is back; connections open on it again"), std::string::npos) << text;
}

// --- File modes -----------------------------------------------------------------------

TEST_F(PoolFileFaults, NewDatabaseFilesAreTheOwnersOnlyAndExistingOnesKeepTheirMode) {
    testing::ScopedUmask umask(022);
    struct Case {
        const char* name;
        mode_t existing;  // 0: the pool creates the file
        mode_t expected;
    };
    for (const auto& c : {Case{"created", 0, 0600}, Case{"existing", 0640, 0640}}) {
        SCOPED_TRACE(c.name);
        auto file = dir_ / fmt::format("{}.db", c.name);
        if (c.existing) {
            int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, c.existing);
            ASSERT_GE(fd, 0);
            ::close(fd);
            ASSERT_EQ(::chmod(file.c_str(), c.existing), 0);
        }
        pool_ = open(file);
        ASSERT_TRUE(pool_);
        ASSERT_TRUE(insert(*pool_, 1));  // the write-ahead log and its index exist now
        for (const auto* suffix : {"", "-wal", "-shm"}) {
            auto path = file.string() + suffix;
            EXPECT_EQ(testing::file_mode(path), c.expected) << path;
        }
        pool_.reset();
    }
}

}  // namespace
}  // namespace quorvane::storage
