// The writer's turns as a caller meets them: a write that waits behind the
// process's own writes is not failed by the busy time meant for outside locks; it
// waits in order, or past the acquire timeout is refused as busy (`no_turn`) with
// nothing written; and a small write goes before a second large one.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_faults.hpp"
#include "storage/pool.hpp"
#include "support/temp_dir.hpp"

namespace quorvane::storage {
namespace {

using namespace std::chrono_literals;
using Kind = StorageError::Kind;

constexpr std::int64_t large_rows = 5000;

class WriteTurns : public ::testing::Test {
protected:
    void TearDown() override {
        pool_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // A pool of one connection on a fresh file with table t.
    void open(std::chrono::milliseconds busy_timeout, PoolLimits limits = {}) {
        OpenOptions options;
        options.filename = file_.string();
        options.busy_timeout = busy_timeout;
        limits.max_connections = 1;
        auto pool = Pool::open(options, limits);
        ASSERT_TRUE(pool) << pool.error().message;
        pool_ = *pool;
        ASSERT_TRUE(pool_->run_sync([](Connection& c) { return c.execute_batch("CREATE TABLE t (name TEXT)"); }));
    }

    // Holds the writer with a large write until `let_go` returns; it has its turn
    // once this returns.
    std::future<Result<std::int64_t>> hold_writer(std::shared_future<void> let_go) {
        std::promise<void> holding;
        auto held = holding.get_future();
        auto writer = std::async(std::launch::async, [this, let_go, holding = std::move(holding)]() mutable {
            return pool_->transaction_sync(
                [&](Connection& c) -> Result<std::int64_t> {
                    ran("held");
                    holding.set_value();
                    let_go.wait();
                    return c.execute("INSERT INTO t VALUES ('held')", {});
                },
                WriteSize::large);
        });
        held.wait();
        return writer;
    }

    // Queues one write per name on one thread, in that order ("L..." large, else
    // small), and returns once every one of them waits for its turn; each
    // answer is set on its future.
    std::vector<std::future<Result<std::int64_t>>> queue_writes(const std::vector<std::string>& names) {
        std::vector<std::future<Result<std::int64_t>>> answers;
        for (const auto& name : names) {
            auto answer = std::make_shared<std::promise<Result<std::int64_t>>>();
            answers.push_back(answer->get_future());
            boost::asio::co_spawn(io_, write(name, answer), boost::asio::detached);
        }
        std::promise<void> queued;
        boost::asio::post(io_, [&] { queued.set_value(); });
        if (!driver_.joinable()) driver_ = std::jthread([this] { io_.run(); });
        queued.get_future().wait();
        return answers;
    }

    boost::asio::awaitable<void> write(std::string name, std::shared_ptr<std::promise<Result<std::int64_t>>> answer) {
        auto job = [this, &name](Connection& c) -> Result<std::int64_t> {
            ran(name);
            return c.execute("INSERT INTO t VALUES (?1)", {name});
        };
        answer->set_value(co_await pool_->transaction_of(name[0] == 'L' ? large_rows : 1, job));
    }

    void ran(const std::string& name) {
        std::lock_guard lock(order_mutex_);
        order_.push_back(name);
    }
    std::vector<std::string> order() {
        std::lock_guard lock(order_mutex_);
        return order_;
    }
    std::int64_t rows() {
        auto row = pool_->run_sync([](Connection& c) { return c.fetch_one("SELECT count(*) FROM t"); });
        EXPECT_TRUE(row) << row.error().message;
        return row ? row->integer(0) : -1;
    }

    std::filesystem::path dir_ = testing::make_temp_dir();
    std::filesystem::path file_ = dir_ / "turns.db";
    std::shared_ptr<Pool> pool_;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_.get_executor()};
    std::jthread driver_;
    std::mutex order_mutex_;
    std::vector<std::string> order_;

public:
    ~WriteTurns() override {
        work_.reset();
        if (driver_.joinable()) driver_.join();
    }
};

// The server's own write holds the writer for five busy times; the writes queued
// behind it used to fail with "database is locked" after one.
TEST_F(WriteTurns, WritesQueuedBehindTheServersOwnOutlastTheBusyTime) {
    constexpr auto busy = 100ms;
    open(busy);
    std::promise<void> release;
    auto held = hold_writer(release.get_future().share());
    auto answers = queue_writes({"S1", "L1", "S2", "S3", "L2"});
    std::this_thread::sleep_for(5 * busy);  // the held write takes its time: past every busy time
    release.set_value();
    EXPECT_TRUE(held.get());
    for (auto& answer : answers) {
        auto written = answer.get();
        EXPECT_TRUE(written) << written.error().message;
    }
    EXPECT_EQ(rows(), 6);
}

// Past the acquire timeout a write that found no turn is refused as busy, before
// any of it ran; the writes around it are not disturbed.
TEST_F(WriteTurns, AWriteWithoutATurnInTimeIsRefusedAsBusyWithNothingWritten) {
    open(10s, {.acquire_timeout = 200ms});
    std::promise<void> release;
    auto held = hold_writer(release.get_future().share());
    auto answers = queue_writes({"S1"});
    // The held write lets go once the queued one has been answered.
    auto refused = answers[0].get();
    release.set_value();
    EXPECT_TRUE(held.get());
    ASSERT_FALSE(refused) << "written while the writer was held";
    EXPECT_EQ(refused.error().kind, Kind::no_turn) << refused.error().message;
    EXPECT_EQ(order(), std::vector<std::string>{"held"});
    EXPECT_EQ(rows(), 1);
}

// A colleague's small write queued behind a row of statement imports goes right
// after the one that runs, not after all of them.
TEST_F(WriteTurns, ASmallWriteGoesBeforeTheSecondLargeOne) {
    open(10s);
    std::promise<void> release;
    auto held = hold_writer(release.get_future().share());
    auto answers = queue_writes({"L1", "L2", "L3", "S1", "S2", "L4"});
    release.set_value();
    EXPECT_TRUE(held.get());
    for (auto& answer : answers) EXPECT_TRUE(answer.get());
    EXPECT_EQ(order(), (std::vector<std::string>{"held", "S1", "S2", "L1", "L2", "L3", "L4"}));
}

// A lock held by another process is what the busy time is for: small and large
// writes alike fail with SQLite's busy error once they have waited it, not as
// busy for a turn, and nothing of them is written.
TEST_F(WriteTurns, AWriteLockHeldFromOutsideStillFailsWritesAfterTheBusyTime) {
    open(200ms);
    testing::OutsideWriter outside(file_);
    auto answers = queue_writes({"S1", "L1", "S2"});
    for (auto& answer : answers) {
        auto written = answer.get();
        ASSERT_FALSE(written) << "written while another process held the lock";
        EXPECT_EQ(written.error().kind, Kind::busy) << written.error().message;
        EXPECT_EQ(written.error().message, "database is locked");
    }
    outside.release();
    EXPECT_TRUE(order().empty());
    auto after = queue_writes({"S3"});
    EXPECT_TRUE(after[0].get());
    EXPECT_EQ(rows(), 1);
}

}  // namespace
}  // namespace quorvane::storage
