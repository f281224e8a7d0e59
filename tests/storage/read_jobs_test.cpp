// Reads cannot write: a statement that would change the database, run in a read
// job of the pool, is refused before it runs; the same statement in a
// transaction writes.
#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <ostream>
#include <string>

#include "storage/pool.hpp"
#include "support/run_async.hpp"

namespace quorvane::storage {
namespace {

using Kind = StorageError::Kind;

// Runs a coroutine of the pool to its end.
template <typename R>
R await_on(const std::function<boost::asio::awaitable<R>()>& make) {
    return testing::run_async(make());
}

struct WriteCase {
    std::string name;
    std::string sql;
    bool batch = false;   // through execute_batch rather than execute
    std::string written;  // the table after the statement ran in a transaction
    friend void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.sql; }
};

class ReadJobs : public ::testing::TestWithParam<WriteCase> {
protected:
    void SetUp() override {
        // One connection: every job below runs on the same one, so a read after a
        // transaction shows that the connection went back to refusing writes.
        auto pool = Pool::open(":memory:", {.max_connections = 1});
        ASSERT_TRUE(pool) << pool.error().message;
        pool_ = *pool;
        ASSERT_TRUE(pool_->run_sync([](Connection& c) {
            return c.execute_batch("CREATE TABLE t (x INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'a')");
        }));
    }

    std::string table() {
        auto rows = pool_->run_sync([](Connection& c) {
            return c.fetch_one(
                "SELECT coalesce(group_concat(x || ':' || v, ','), '') FROM (SELECT * FROM t ORDER BY x)");
        });
        EXPECT_TRUE(rows) << rows.error().message;
        return rows ? rows->text(0) : "";
    }

    Result<void> write(Connection& c) {
        const auto& sql = GetParam().sql;
        if (GetParam().batch) return c.execute_batch(sql);
        auto done = c.execute(sql);
        if (!done) return std::unexpected(done.error());
        return {};
    }

    std::shared_ptr<Pool> pool_;
};

TEST_P(ReadJobs, WritesAreRefusedInReadsAndRunInTransactions) {
    auto job = [this](Connection& c) { return write(c); };
    Pool& pool = *pool_;
    const std::function<boost::asio::awaitable<Result<void>>()> reads[] = {
        [&]() { return pool.read(job); },
        [&]() { return pool.bulk_read("c1", job); },
    };
    for (const auto& read : reads) {
        auto refused = await_on(read);
        ASSERT_FALSE(refused) << "a read wrote";
        EXPECT_EQ(refused.error().kind, Kind::write_in_read) << refused.error().message;
        EXPECT_NE(refused.error().message.find(GetParam().sql), std::string::npos) << refused.error().message;
        EXPECT_EQ(table(), "1:a");
    }

    auto written = await_on<Result<void>>([&]() { return pool.transaction(job); });
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(table(), GetParam().written);

    // The connection that wrote refuses again once it serves a read.
    auto again = await_on<Result<void>>([&]() { return pool.read(job); });
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, Kind::write_in_read);
    EXPECT_EQ(table(), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Statements, ReadJobs,
    ::testing::Values(WriteCase{"insert", "INSERT INTO t (x, v) VALUES (2, 'b')", false, "1:a,2:b"},
                      WriteCase{"update", "UPDATE t SET v = 'u' WHERE x = 1", false, "1:u"},
                      WriteCase{"delete", "DELETE FROM t WHERE x = 1", false, ""},
                      WriteCase{"replace", "REPLACE INTO t (x, v) VALUES (1, 'r')", false, "1:r"},
                      WriteCase{"insert_after_cte", "WITH n(x) AS (SELECT 3) INSERT INTO t (x, v) SELECT x, 'c' FROM n",
                                false, "1:a,3:c"},
                      WriteCase{"update_after_cte", "WITH old AS (SELECT x FROM t) UPDATE t SET v = 'w' WHERE x IN old",
                                false, "1:w"},
                      WriteCase{"insert_in_a_batch", "INSERT INTO t (x, v) VALUES (4, 'd')", true, "1:a,4:d"},
                      WriteCase{"create_table", "CREATE TABLE u (y)", false, "1:a"}),
    [](const auto& info) { return info.param.name; });

// Reads run in a read job, also inside the read snapshot that the pool's own
// BEGIN and COMMIT make.
TEST(ReadJob, ReadsAndReadSnapshotsPass) {
    auto opened = Pool::open(":memory:", {.max_connections = 1});
    ASSERT_TRUE(opened) << opened.error().message;
    Pool& pool = **opened;
    ASSERT_TRUE(pool.run_sync(
        [](Connection& c) { return c.execute_batch("CREATE TABLE t (x); INSERT INTO t VALUES (7)"); }));
    auto read = await_on<Result<std::int64_t>>([&]() {
        return pool.read([](Connection& c) -> Result<std::int64_t> {
            return read_in_one_snapshot(c, [&]() -> Result<std::int64_t> {
                auto row = c.fetch_one("SELECT x FROM t");
                if (!row) return std::unexpected(row.error());
                return row->integer(0);
            });
        });
    });
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, 7);
}

}  // namespace
}  // namespace quorvane::storage
