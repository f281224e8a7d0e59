// The writer's turns: the write transactions waiting when a turn begins share one
// COMMIT, each inside a savepoint of its own, and are answered only after it.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <future>
#include <latch>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "storage/counters.hpp"
#include "storage/pool.hpp"
#include "support/temp_database.hpp"

namespace quorvane::storage {
namespace {

using namespace std::chrono_literals;
using testing::TempDatabase;
using Kind = StorageError::Kind;

// Counts the COMMITs of the pool's one connection, and turns those after the first
// `refuse_after` into failures (SQLite then rolls the transaction back).
struct CommitWatch {
    std::atomic<int> commits{0};
    std::atomic<int> refuse_after{INT_MAX};

    static int on_commit(void* self) {
        auto* watch = static_cast<CommitWatch*>(self);
        return ++watch->commits > watch->refuse_after ? 1 : 0;
    }
};

// A pool of one connection with a table `t` and a commit watch, whose writer can be
// kept busy so that writes queue up behind it. A turn's work may run long here: on a
// busy machine the writes of a group (a throw's unwinding among them) can take more
// than the default 5 ms, which would split the group in two commits.
constexpr std::chrono::microseconds generous_group_work = std::chrono::seconds(10);

class WriteGroups : public ::testing::Test {
protected:
    explicit WriteGroups(PoolLimits limits = {.max_connections = 1, .group_work = generous_group_work})
        : db_(limits) {}

    void SetUp() override {
        db_.exec("CREATE TABLE t (job INTEGER NOT NULL, part INTEGER NOT NULL, UNIQUE (job, part))");
        ASSERT_TRUE(db_.pool().run_sync([this](Connection& c) -> Result<void> {
            sqlite3_commit_hook(c.handle(), &CommitWatch::on_commit, &watch_);
            return {};
        }));
    }
    void TearDown() override {
        (void)db_.pool().run_sync([](Connection& c) -> Result<void> {
            sqlite3_commit_hook(c.handle(), nullptr, nullptr);
            return {};
        });
    }

    // Starts `jobs` write transactions while the writer is held by another one, and
    // lets the writer go once they are all waiting; gives their answers in order.
    // With `refuse_commits` every COMMIT after the one that holds the writer fails.
    template <typename F>
    std::vector<Result<std::int64_t>> queued_behind_a_busy_writer(int jobs, F job, bool refuse_commits = false) {
        std::promise<void> release;
        std::latch holding(1);
        auto blocker = std::async(std::launch::async, [&] {
            return db_.pool().transaction_sync([&, gate = release.get_future()](Connection&) -> Result<void> {
                holding.count_down();
                gate.wait();
                return {};
            });
        });
        holding.wait();
        std::vector<std::future<Result<std::int64_t>>> answers;
        for (int i = 0; i < jobs; ++i) {
            answers.push_back(std::async(std::launch::async, [this, i, &job] {
                return db_.pool().transaction_sync([i, &job](Connection& c) { return job(c, i); });
            }));
            std::this_thread::sleep_for(5ms);  // arrival order follows i
        }
        std::this_thread::sleep_for(100ms);    // all are waiting for the writer's turn
        commits_before_ = watch_.commits + 1;  // and the blocker's own
        if (refuse_commits) watch_.refuse_after = commits_before_;
        release.set_value();
        EXPECT_TRUE(blocker.get());
        std::vector<Result<std::int64_t>> results;
        for (auto& answer : answers) results.push_back(answer.get());
        watch_.refuse_after = INT_MAX;
        return results;
    }

    // The COMMITs since the queued writes were let go.
    int group_commits() const { return watch_.commits - commits_before_; }

    std::set<std::int64_t> jobs_written() {
        auto rows = db_.pool().run_sync([](Connection& c) { return c.fetch_all("SELECT DISTINCT job FROM t"); });
        EXPECT_TRUE(rows);
        std::set<std::int64_t> jobs;
        for (const auto& row : rows.value_or(std::vector<Row>{})) jobs.insert(row.integer(0));
        return jobs;
    }

    TempDatabase db_;
    CommitWatch watch_;
    int commits_before_ = 0;
};

// Two rows per job, so that a job failing after its first row shows whether that
// row was undone.
Result<std::int64_t> write_two_rows(Connection& c, int job) {
    for (int part : {1, 2})
        if (auto done = c.execute("INSERT INTO t (job, part) VALUES (?1, ?2)", {job, part}); !done)
            return std::unexpected(done.error());
    return job;
}

TEST_F(WriteGroups, WaitingWritesShareOneCommit) {
    auto results = queued_behind_a_busy_writer(10, write_two_rows);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(results[i]) << results[i].error().message;
        EXPECT_EQ(*results[i], i);
    }
    EXPECT_EQ(group_commits(), 1);
    EXPECT_EQ(jobs_written().size(), 10u);
}

// A job that fails in any way is undone to its savepoint; the others commit.
struct FailingJobCase {
    const char* name;
    std::function<Result<std::int64_t>(Connection&)> fail;  // after the job's first row
    Kind kind;
    std::string message;
};

void PrintTo(const FailingJobCase& c, std::ostream* os) { *os << c.name; }

class FailingJobInAGroup : public WriteGroups, public ::testing::WithParamInterface<FailingJobCase> {};

TEST_P(FailingJobInAGroup, IsUndoneAloneAndTheOthersCommit) {
    constexpr int failing = 4;
    auto results = queued_behind_a_busy_writer(8, [](Connection& c, int job) -> Result<std::int64_t> {
        if (job != failing) return write_two_rows(c, job);
        if (auto done = c.execute("INSERT INTO t (job, part) VALUES (?1, 1)", {job}); !done)
            return std::unexpected(done.error());
        return GetParam().fail(c);
    });
    for (int i = 0; i < 8; ++i) {
        if (i == failing) continue;
        EXPECT_TRUE(results[i]) << i << ": " << results[i].error().message;
    }
    ASSERT_FALSE(results[failing]);
    EXPECT_EQ(results[failing].error().kind, GetParam().kind);
    EXPECT_NE(results[failing].error().message.find(GetParam().message), std::string::npos)
        << results[failing].error().message;
    EXPECT_EQ(group_commits(), 1);
    EXPECT_EQ(jobs_written(), (std::set<std::int64_t>{0, 1, 2, 3, 5, 6, 7}));
}

INSTANTIATE_TEST_SUITE_P(Pool, FailingJobInAGroup,
                         ::testing::Values(FailingJobCase{"ErrorValue",
                                                          [](Connection&) -> Result<std::int64_t> {
                                                              return storage_error(Kind::not_found, "no such draft");
                                                          },
                                                          Kind::not_found, "no such draft"},
                                           FailingJobCase{"Throw",
                                                          [](Connection&) -> Result<std::int64_t> {
                                                              throw std::runtime_error("midway");
                                                          },
                                                          Kind::other, "database job failed: midway"},
                                           FailingJobCase{"RefusedStatement",
                                                          [](Connection& c) -> Result<std::int64_t> {
                                                              auto again =
                                                                  c.execute("INSERT INTO t (job, part) VALUES (4, 1)");
                                                              if (!again) return std::unexpected(again.error());
                                                              return 4;
                                                          },
                                                          Kind::constraint, "UNIQUE constraint failed"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A COMMIT that fails answers every job of the group with its error; none of their
// writes is kept, and a counter drawn in them goes on from the last committed value.
TEST_F(WriteGroups, FailedCommitFailsEveryJobAndLeavesNoGapInANumbering) {
    auto draw = [](Connection& c, int job) -> Result<std::int64_t> {
        auto value = next_sequence_value(c, "acme", "invoice-2025");
        if (!value) return value;
        if (auto done = c.execute("INSERT INTO t (job, part) VALUES (?1, ?2)", {job, *value}); !done)
            return std::unexpected(done.error());
        return value;
    };
    auto refused = queued_behind_a_busy_writer(6, draw, true);
    for (const auto& result : refused) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, refused.front().error().message);
    }
    EXPECT_EQ(group_commits(), 1);
    EXPECT_TRUE(jobs_written().empty());

    auto numbered = queued_behind_a_busy_writer(6, draw);
    std::set<std::int64_t> values;
    for (const auto& result : numbered) {
        ASSERT_TRUE(result) << result.error().message;
        values.insert(*result);
    }
    EXPECT_EQ(values, (std::set<std::int64_t>{1, 2, 3, 4, 5, 6}));
}

// Disk full in the middle of a group: SQLite may undo the statement or the whole
// transaction. Either way, every job answered as done is on disk and every other is
// not, and the writer goes on.
TEST_F(WriteGroups, FullDiskInAJobNeverReportsALostWriteAsDone) {
    constexpr int big = 3;
    db_.exec("CREATE TABLE blobs (data BLOB)");
    auto pages = db_.scalar("PRAGMA page_count");
    db_.exec(fmt::format("PRAGMA max_page_count = {}", std::stoi(pages) + 8));
    auto results = queued_behind_a_busy_writer(6, [](Connection& c, int job) -> Result<std::int64_t> {
        if (job == big) {
            auto full = c.execute("INSERT INTO blobs VALUES (zeroblob(1000000))");
            if (!full) return std::unexpected(full.error());
        }
        return write_two_rows(c, job);
    });
    ASSERT_FALSE(results[big]);
    auto written = jobs_written();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(results[i].has_value(), written.contains(i)) << "job " << i;
    EXPECT_EQ(db_.scalar("SELECT count(*) FROM blobs"), "0");
    db_.exec("PRAGMA max_page_count = 1073741823");
    EXPECT_TRUE(db_.pool().transaction_sync([](Connection& c) { return write_two_rows(c, 100); }));
}

// A turn takes on no more than its bound; the rest wait for the next turn.
class BoundedWriteGroups : public WriteGroups {
protected:
    BoundedWriteGroups() : WriteGroups({.max_connections = 1, .group_jobs = 4, .group_work = generous_group_work}) {}
};

TEST_F(BoundedWriteGroups, ATurnTakesNoMoreJobsThanItsBound) {
    auto results = queued_behind_a_busy_writer(10, write_two_rows);
    for (const auto& result : results) EXPECT_TRUE(result) << result.error().message;
    EXPECT_EQ(group_commits(), 3);  // 4, 4 and 2
    EXPECT_EQ(jobs_written().size(), 10u);
}

}  // namespace
}  // namespace quorvane::storage
