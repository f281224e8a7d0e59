/*
 * Drives a SQLite connection pool through its public calls, on in-memory databases and, for the
 * coroutine tests, on a file as well. It starts with what one connection does with values,
 * statements and errors, then goes on to how jobs share a limited number of connections, how
 * transactions end, where coroutines resume and when unused connections close. Jobs reach the pool
 * by blocking calls, by callbacks or by awaitables, and come back as a result or an error kind.
 * The hand-out tests depend on order: connections or bulk turns are first held by gated jobs, then
 * the job under test is sent, and only then are the holders let go.
 */
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <algorithm>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/held_bulk_turn.hpp"
#include "storage/pool.hpp"
#include "support/run_async.hpp"

namespace quorvane::storage {
namespace {

using namespace std::chrono_literals;
using Kind = StorageError::Kind;

// Longer than the acquire timeouts set below (200ms and 5s), so a job that fails on its own
// deadline still counts as an answer and not as a hang.
constexpr auto safety = 10s;  // bound on waits that must end long before it

// Reports a failed open but cannot stop the test from here, because the fatal gtest assertions
// work only in functions returning void. Callers therefore check the pointer for null before they
// use it.
std::shared_ptr<Pool> open_memory(PoolLimits limits = {}) {
    auto pool = Pool::open(":memory:", limits);
    EXPECT_TRUE(pool) << pool.error().message;
    return pool ? *pool : nullptr;
}

// --- Connection ---------------------------------------------------------------------

class ConnectionTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may use pool_ without
    // checking it again.
    void SetUp() override {
        pool_ = open_memory();
        ASSERT_TRUE(pool_);
    }
    // Blocks until the job's result is there, which is why the jobs below may capture the test's
    // locals by reference.
    template <typename F>
    auto on_conn(F job) {
        return pool_->run_sync(std::move(job));
    }
    std::shared_ptr<Pool> pool_;
};

// Each value is compared with what Param stored for it, so the test covers the conversion into
// Param as well as the way through SQLite. -9'000'000'000 does not fit in 32 bits, and the empty
// string and empty Blob must not come back as NULL.
TEST_F(ConnectionTest, ValuesRoundTripByPosition) {
    const std::vector<Param> cases = {nullptr, 42, std::int64_t{-9'000'000'000}, 2.5, "tekst", std::string(),
                                      Blob{0, 1, 255}, Blob{}, true};
    auto done = on_conn([&](Connection& c) -> Result<void> {
        for (const auto& param : cases) {
            // ?1 stands twice in the text but is one parameter, so one value is passed. The typeof
            // column serves only to name the storage class when the comparison fails.
            auto row = c.fetch_one("SELECT ?1, typeof(?1)", {param});
            if (!row) return std::unexpected(row.error());
            EXPECT_EQ(row->at(0), param.value) << row->text(1);
        }
        return {};
    });
    ASSERT_TRUE(done) << done.error().message;
}

// An empty vector may have a null data pointer, and SQLite binds a null blob pointer as NULL. The
// type is asked of SQLite itself, so a conversion on the reading side cannot hide the difference.
TEST_F(ConnectionTest, EmptyBlobIsNotNull) {
    auto row = on_conn([](Connection& c) { return c.fetch_one("SELECT typeof(?1)", {Blob{}}); });
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text(0), "blob");
}

// Bytes the caller keeps are bound as they stand: every byte, a NUL among them,
// and none at all as an empty BLOB, not as NULL.
TEST_F(ConnectionTest, BorrowedBytesAreBoundAsABlob) {
    // The length 8 is spelled out because the literal has a NUL at index 4; built from the pointer
    // alone the string would end after four bytes. 3u << 20 makes a value of 3145728 bytes.
    const std::string cases[] = {std::string("\x89PNG\0\xff\r\n", 8), std::string(3u << 20, 'x'), std::string()};
    for (const auto& bytes : cases) {
        auto row = on_conn([&](Connection& c) { return c.fetch_one("SELECT ?1, typeof(?1)", {BlobView{bytes}}); });
        ASSERT_TRUE(row) << row.error().message;
        EXPECT_EQ(row->text(1), "blob");
        EXPECT_EQ(row->blob(0), Blob(bytes.begin(), bytes.end())) << bytes.size() << " bytes";
    }
}

// Works through one table whose ids are 1 to 3 at first. The counts fall back to -1 on an error, a
// number no expected count equals, so a failed statement cannot pass for a count of 0.
TEST_F(ConnectionTest, FetchFormsAndChangedRows) {
    auto done = on_conn([](Connection& c) -> Result<void> {
        EXPECT_TRUE(c.execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
                                    "INSERT INTO t (name) VALUES ('a'), ('b'), ('c');"));
        // Ids 2 and 3 match, so two rows change; row 1 keeps its lower-case name.
        EXPECT_EQ(c.execute("UPDATE t SET name = upper(name) WHERE id >= ?1", {2}).value_or(-1), 2);
        // SQLite's change counter still stands at 2 from the UPDATE, as a SELECT does not reset
        // it. A statement that changes nothing must report 0 and not that old number.
        EXPECT_EQ(c.execute("SELECT * FROM t").value_or(-1), 0);
        EXPECT_EQ(c.fetch_all("SELECT name FROM t ORDER BY id").value().size(), 3u);
        EXPECT_EQ(c.fetch_optional("SELECT name FROM t WHERE id = ?1", {3}).value()->text(0), "C");
        // Two layers are read here: value() takes the successful result, and the optional inside
        // it is empty. A missing row is no error for fetch_optional, while fetch_one turns the
        // same absence into not_found.
        EXPECT_FALSE(c.fetch_optional("SELECT name FROM t WHERE id = ?1", {9}).value());
        auto none = c.fetch_one("SELECT name FROM t WHERE id = ?1", {9});
        EXPECT_EQ(none.error().kind, Kind::not_found);
        EXPECT_EQ(c.execute("INSERT INTO t (name) VALUES (?1)", {"d"}).value_or(-1), 1);
        EXPECT_EQ(c.last_insert_rowid(), 4);
        return {};
    });
    ASSERT_TRUE(done);
}

// Too few parameters, too many, a second statement, no statement at all and a syntax error are all
// refused with the same kind, other. A comment after the first statement is no second statement,
// so the last query passes.
TEST_F(ConnectionTest, RefusesMisusedStatements) {
    struct Case {
        const char* sql;
        Params params;
    };
    const std::vector<Case> cases = {
        {"SELECT ?1, ?2", {1}},              // a parameter left unbound would read as NULL
        {"SELECT ?1", {1, 2}},
        {"SELECT 1; SELECT 2", {}},          // the second statement would never run
        {"  -- nothing here", {}},
        {"SELEKT 1", {}},
    };
    for (const auto& c : cases) {
        auto result = on_conn([&](Connection& conn) { return conn.fetch_all(c.sql, c.params); });
        ASSERT_FALSE(result) << c.sql;
        EXPECT_EQ(result.error().kind, Kind::other) << c.sql;
    }
    auto trailing = on_conn([](Connection& conn) { return conn.fetch_one("SELECT 1; -- done"); });
    EXPECT_TRUE(trailing);
}

// Each inserted row breaks one rule only, so the expected message is certain: 'bad' meets the
// trigger, 'c' repeats an id under a valid parent, and 'd' is a new id whose parent does not
// exist. All three must share the kind constraint and carry SQLite's text unchanged, the trigger's
// own wording included.
TEST_F(ConnectionTest, ConstraintErrorsCarrySqliteMessage) {
    auto setup = on_conn([](Connection& c) {
        return c.execute_batch(R"sql(
            CREATE TABLE parent (id TEXT PRIMARY KEY);
            CREATE TABLE child (id TEXT UNIQUE, parent_id TEXT REFERENCES parent (id));
            CREATE TRIGGER child_check BEFORE INSERT ON child WHEN NEW.id = 'bad'
            BEGIN SELECT RAISE(ABORT, 'relation_id bestaat niet binnen deze company'); END;
            INSERT INTO parent VALUES ('p');
            INSERT INTO child VALUES ('c', 'p');
        )sql");
    });
    ASSERT_TRUE(setup) << setup.error().message;
    struct Case {
        const char* id;
        const char* parent;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"bad", "p", "relation_id bestaat niet binnen deze company"},
        {"c", "p", "UNIQUE constraint failed: child.id"},
        {"d", "nobody", "FOREIGN KEY constraint failed"},  // foreign keys are on
    };
    for (const auto& c : cases) {
        auto result = on_conn([&](Connection& conn) {
            return conn.execute("INSERT INTO child VALUES (?1, ?2)", {c.id, c.parent});
        });
        ASSERT_FALSE(result) << c.id;
        EXPECT_EQ(result.error().kind, Kind::constraint);
        EXPECT_EQ(result.error().message, c.message);
    }
}

// Covers two ways a remembered statement could give a wrong answer: being dropped and asked for
// again, and outliving the table layout it was prepared against.
TEST_F(ConnectionTest, StatementCacheSurvivesEvictionAndSchemaChange) {
    auto done = on_conn([](Connection& c) -> Result<void> {
        // The number i is part of the SQL, which makes 150 different texts, while round is bound
        // as the parameter. The second round repeats each text with another value: i = 7 gives 7
        // in round 0 and 8 in round 1, so a binding left from the first round would show.
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < 150; ++i) {
                auto row = c.fetch_one(fmt::format("SELECT {} + ?1", i), {round});
                if (!row) return std::unexpected(row.error());
                EXPECT_EQ(row->integer(0), i + round);
            }
        EXPECT_TRUE(c.execute_batch("CREATE TABLE s (a); INSERT INTO s VALUES (1)"));
        EXPECT_EQ(c.fetch_all("SELECT * FROM s").value().front().size(), 1u);
        // The table returns under the same name with a second column. The next SELECT has the same
        // text as the one before, and must yield two columns rather than the one it had when first
        // prepared.
        EXPECT_TRUE(c.execute_batch("DROP TABLE s; CREATE TABLE s (a, b); INSERT INTO s VALUES (1, 2)"));
        EXPECT_EQ(c.fetch_all("SELECT * FROM s").value().front().size(), 2u);
        return {};
    });
    ASSERT_TRUE(done) << done.error().message;
}

// Pins the conversions when a column is read as another type. 3.75 read as an integer is cut to 3,
// not rounded to 4, and "42abc" gives its leading number, 42. NULL reads as "" or 0 through the
// plain getters, so only is_null and the opt_ forms tell it from a real empty string or zero.
TEST(Row, ReadsValuesAcrossTypes) {
    Row row({std::monostate{}, std::int64_t{12}, 3.75, std::string("42abc"), Blob{'h', 'i'}});
    EXPECT_TRUE(row.is_null(0));
    EXPECT_EQ(row.text(0), "");
    EXPECT_FALSE(row.opt_text(0));
    EXPECT_FALSE(row.opt_integer(0));
    EXPECT_EQ(row.integer(0), 0);
    EXPECT_EQ(row.text(1), "12");
    EXPECT_EQ(row.real(1), 12.0);
    EXPECT_EQ(row.integer(2), 3);
    EXPECT_EQ(row.integer(3), 42);
    EXPECT_EQ(row.opt_text(3), "42abc");
    EXPECT_EQ(row.text(4), "hi");
    EXPECT_EQ(row.blob(3), (Blob{'4', '2', 'a', 'b', 'c'}));
}

// --- Hand-out -----------------------------------------------------------------------

// Holds `n` connections of a pool until released.
class HeldConnections {
public:
    // Returns once all n jobs are running at the same time, which takes n different connections.
    // An n above the pool's maximum would leave the latch waiting for jobs that cannot start.
    HeldConnections(Pool& pool, int n) : started_(n) {
        // A promise hands out its future once, so the jobs wait on copies of one shared future.
        // They capture it by value because this local is gone when the constructor returns.
        auto gate = release_.get_future().share();
        for (int i = 0; i < n; ++i)
            done_.push_back(std::async(std::launch::async, [&pool, gate, this] {
                return pool.run_sync([&](Connection&) -> Result<void> {
                    started_.count_down();
                    gate.wait();
                    return {};
                });
            }));
        started_.wait();
    }
    ~HeldConnections() { release(); }
    // Can be called early and again by the destructor: the exchange lets only the first call
    // through, as setting the promise or reading the futures twice is not allowed. The flag is set
    // before the gate opens, so a job that runs on a connection given back here finds released()
    // true. Waiting for every future means no holder still uses this object afterwards.
    void release() {
        if (released_.exchange(true)) return;
        release_.set_value();
        for (auto& d : done_) EXPECT_TRUE(d.get());
    }
    bool released() const { return released_; }

private:
    std::latch started_;
    std::promise<void> release_;
    std::atomic<bool> released_{false};
    std::vector<std::future<Result<void>>> done_;
};

// Five connections are the default maximum, as the limits here change only the timeout. The count
// is checked again at the end to show that the sixth job reused a connection and opened none.
TEST(PoolHandOut, SixthBorrowWaitsForAReturn) {
    auto pool = open_memory({.acquire_timeout = 5s});
    ASSERT_TRUE(pool);
    HeldConnections held(*pool, 5);
    EXPECT_EQ(pool->open_connections(), 5u);

    auto sixth = std::make_shared<std::promise<bool>>();
    // A callback gets either a connection or, with a null connection, the error. The flag is read
    // inside the job because only there does it tell whether a connection had been released by the
    // time the job ran.
    pool->submit([&held, sixth](Connection* conn, const StorageError*) { sixth->set_value(conn && held.released()); });
    held.release();
    auto ran = sixth->get_future();
    ASSERT_EQ(ran.wait_for(safety), std::future_status::ready);
    EXPECT_TRUE(ran.get()) << "the sixth job ran before a connection was given back";
    EXPECT_EQ(pool->open_connections(), 5u);
}

// The inner block sets the order: the sixth job must fail while the holders are still in place,
// and leaving the block releases them. The query after it shows that a timed-out wait does not
// cost the pool a connection.
TEST(PoolHandOut, TimesOutWhileAllAreHeldAndRecovers) {
    auto pool = open_memory({.acquire_timeout = 200ms});
    ASSERT_TRUE(pool);
    {
        HeldConnections held(*pool, 5);
        // Fails on its deadline, while every connection is still held.
        auto sixth = std::async(std::launch::async, [&] {
            return pool->run_sync([](Connection& c) { return c.fetch_one("SELECT 1"); });
        });
        ASSERT_EQ(sixth.wait_for(safety), std::future_status::ready);
        auto result = sixth.get();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, Kind::pool_timeout);
        // Shows that the answer came from the deadline and not from a connection that became free.
        EXPECT_FALSE(held.released());
    }
    EXPECT_TRUE(pool->run_sync([](Connection& c) { return c.fetch_one("SELECT 1"); }));
}

// One connection, held while the eight jobs are submitted, makes them all queue; with a single
// server their running order is their hand-out order. Leaving the inner block starts them.
TEST(PoolHandOut, WaitingJobsAreServedInArrivalOrder) {
    auto pool = open_memory({.max_connections = 1});
    ASSERT_TRUE(pool);
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::future<void>> done;
    {
        HeldConnections held(*pool, 1);
        for (int i = 0; i < 8; ++i) {
            auto finished = std::make_shared<std::promise<void>>();
            done.push_back(finished->get_future());
            pool->submit([&, i, finished](Connection*, const StorageError*) {
                std::lock_guard lock(mutex);
                // Recorded before the promise is set, so once all futures are ready the test can
                // read the list without the lock.
                order.push_back(i);
                finished->set_value();
            });
        }
    }
    for (auto& d : done) ASSERT_EQ(d.wait_for(safety), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// With every connection idle, a job goes to the one that served last: its page
// cache holds what the jobs before it read.
TEST(PoolHandOut, AJobGoesToTheConnectionThatWentIdleLast) {
    auto pool = open_memory({});
    ASSERT_TRUE(pool);
    // Holding five at once forces all five connections open, so the jobs below have a real choice.
    HeldConnections(*pool, 5).release();
    // Waits until all five are idle before each job. With one still busy the job might have to
    // take another connection, and the comparison would say nothing about which idle one is
    // preferred.
    const auto all_idle = [&] {
        for (auto until = std::chrono::steady_clock::now() + safety; pool->idle_connections() < 5;) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::yield();
        }
        return true;
    };
    std::vector<const Connection*> served;
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(all_idle());
        auto ran = pool->run_sync([&](Connection& conn) -> Result<void> {
            served.push_back(&conn);
            return {};
        });
        ASSERT_TRUE(ran);
    }
    // Twelve jobs ran one after another, and each must have met the same Connection object as the
    // first.
    EXPECT_EQ(std::ranges::count(served, served.front()), 12) << "jobs one at a time went to other connections";
    EXPECT_EQ(pool->open_connections(), 5u);
}

// Bulk reads beyond their seats wait without a connection: however many lists are
// asked for, a small read finds a connection, and the waiting bulk reads all run.
TEST(PoolHandOut, BulkReadsLeaveConnectionsForSmallReads) {
    // Made before the pool, so that it outlives the pool's threads: the one that
    // answers the last list may still be inside the post that wakes it.
    boost::asio::io_context io;
    // Three connections and two bulk seats leave one connection that bulk reads cannot occupy.
    auto pool = open_memory({.max_connections = 3, .acquire_timeout = 5s, .bulk_readers = 2});
    ASSERT_TRUE(pool);
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::atomic<int> running{0}, most{0};
    std::latch seated(2);
    // The closure must stay alive until the coroutines end, since a coroutine made from a lambda
    // reaches its captures through the closure object. Hence a named local rather than a
    // temporary.
    auto bulk = [&]() -> boost::asio::awaitable<Result<void>> {
        co_return co_await pool->bulk_read("c1", [&](Connection&) -> Result<void> {
            int now = ++running;
            // Raises most to now if now is larger. A failed exchange reloads seen, so the loop
            // ends either when the swap succeeds or when another thread has stored a number at
            // least as high.
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            if (now <= 2) seated.count_down();
            gate.wait();
            --running;
            return {};
        });
    };
    // Keeps io.run() from returning for lack of work until the guard is reset, after all lists
    // have answered.
    auto busy = boost::asio::make_work_guard(io);
    std::vector<std::future<Result<void>>> lists;
    for (int i = 0; i < 6; ++i) lists.push_back(boost::asio::co_spawn(io, bulk(), boost::asio::use_future));
    // One thread drives all six coroutines. Two bulk reads can be seated together only because
    // awaiting a turn suspends the coroutine; if it blocked the thread, the first would stand at
    // the gate and the second would never start.
    std::thread driver([&] { io.run(); });
    seated.wait();

    auto small = std::async(std::launch::async,
                            [&] { return pool->run_sync([](Connection& c) { return c.fetch_one("SELECT 1"); }); });
    ASSERT_EQ(small.wait_for(safety), std::future_status::ready) << "a small read waited behind the bulk reads";
    EXPECT_TRUE(small.get());

    release.set_value();
    for (auto& list : lists) {
        ASSERT_EQ(list.wait_for(safety), std::future_status::ready);
        EXPECT_TRUE(list.get());
    }
    busy.reset();
    driver.join();
    // Equality checks both sides: never more than two ran together, and both seats were really
    // used.
    EXPECT_EQ(most.load(), 2);
}

// A bulk read that waits for a turn longer than the acquire timeout fails as a
// server without room for it, not as a failed database.
TEST(PoolHandOut, BulkReadWithoutATurnInTimeFailsAsNoTurn) {
    // The one bulk turn is held while other connections remain available, so what runs out is the
    // turn. That is why no_turn is expected here and not the pool_timeout that a lack of
    // connections gives.
    auto pool = open_memory({.acquire_timeout = 200ms, .bulk_readers = 1});
    ASSERT_TRUE(pool);
    testing::HeldBulkTurn held(*pool, "c1");
    auto late = testing::run_async(pool->bulk_read("c1", [](Connection&) -> Result<void> { return {}; }));
    EXPECT_TRUE(held.let_go());
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, Kind::no_turn) << late.error().message;
}

// A list counted first takes a bulk reader's turn only from `bulk_rows` rows on:
// while every turn is held, a short list is read at once, a long one waits.
TEST(PoolHandOut, AShortListIsReadWithoutABulkTurn) {
    auto pool = open_memory({.acquire_timeout = 200ms, .bulk_readers = 1, .bulk_rows = 1000});
    ASSERT_TRUE(pool);
    testing::HeldBulkTurn held(*pool, "c1");
    // The cases stand on both sides of the threshold: 999 rows are read without a turn, 1000
    // already need one. The two long ones each wait out the 200ms, as the turn is not let go until
    // after the loop.
    const struct {
        std::int64_t rows;
        bool at_once;
    } cases[] = {{0, true}, {20, true}, {999, true}, {1000, false}, {250000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        auto read = testing::run_async(pool->list_read("c1", c.rows, [](Connection&) -> Result<void> { return {}; }));
        if (c.at_once) {
            EXPECT_TRUE(read) << read.error().message;
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().kind, Kind::no_turn) << read.error().message;
        }
    }
    EXPECT_TRUE(held.let_go());
}

// With a single connection, the query after the exception succeeds only if the throwing job's
// connection, and a thread to serve it, are available again.
TEST(PoolHandOut, ThrowingJobIsAnErrorAndTheWorkerLives) {
    auto pool = open_memory({.max_connections = 1});
    ASSERT_TRUE(pool);
    auto thrown = pool->run_sync([](Connection&) -> Result<int> { throw std::runtime_error("kapot"); });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().kind, Kind::other);
    EXPECT_NE(thrown.error().message.find("kapot"), std::string::npos);
    EXPECT_TRUE(pool->run_sync([](Connection& c) { return c.fetch_one("SELECT 1"); }));
}

// The queued job must get its error while the first job still holds the only connection, so it
// cannot be waiting for its turn. not_found serves as a marker for a job that was given a
// connection after all.
TEST(PoolHandOut, DestroyingThePoolFailsQueuedJobsAndJoins) {
    auto pool = open_memory({.max_connections = 1});
    ASSERT_TRUE(pool);
    auto held = std::make_unique<HeldConnections>(*pool, 1);
    auto queued = std::make_shared<std::promise<Kind>>();
    pool->submit([queued](Connection* conn, const StorageError* err) {
        queued->set_value(conn ? Kind::not_found : err->kind);
    });
    // The reset runs on a thread of its own because the held job ends only at held.reset() below;
    // it must have finished soon after that.
    auto destroyed = std::async(std::launch::async, [&] { pool.reset(); });
    auto outcome = queued->get_future();
    ASSERT_EQ(outcome.wait_for(safety), std::future_status::ready);
    EXPECT_EQ(outcome.get(), Kind::other);
    held.reset();
    ASSERT_EQ(destroyed.wait_for(safety), std::future_status::ready);
}

TEST(PoolHandOut, PoolReleasedInsideItsOwnJobShutsDown) {
    auto pool = open_memory();
    ASSERT_TRUE(pool);
    // Taken before the pointer moves into the callback, which then owns the test's only reference.
    Pool& ref = *pool;
    auto done = std::make_shared<std::promise<void>>();
    // The reset destroys the pool from inside a job it is running. A thread cannot join itself, so
    // shutdown has to cope with being started there. The promise is set after the reset, so it
    // proves that the reset returned. mutable allows the captured pointer to be changed.
    ref.submit([pool = std::move(pool), done](Connection*, const StorageError*) mutable {
        pool.reset();
        done->set_value();
    });
    ASSERT_EQ(done->get_future().wait_for(safety), std::future_status::ready);
}

// --- Transactions -------------------------------------------------------------------

class PoolTransaction : public ::testing::Test {
protected:
    void SetUp() override {
        // With one connection, each job meets whatever state the job before it left there; a
        // second connection could hide an unfinished transaction.
        pool_ = open_memory({.max_connections = 1});
        ASSERT_TRUE(pool_);
        ASSERT_TRUE(pool_->run_sync([](Connection& c) { return c.execute_batch("CREATE TABLE t (x)"); }));
    }
    std::int64_t rows() {
        return pool_->run_sync([](Connection& c) { return c.fetch_one("SELECT count(*) FROM t"); }).value().integer(0);
    }
    std::shared_ptr<Pool> pool_;
};

// The INSERT of 2 itself succeeds and the job then returns an error of its own making. That error
// must reach the caller unchanged and undo the row, leaving only the 1.
TEST_F(PoolTransaction, CommitsOnSuccessRollsBackOnError) {
    auto ok = pool_->transaction_sync([](Connection& c) { return c.execute("INSERT INTO t VALUES (1)"); });
    ASSERT_TRUE(ok);
    auto failed = pool_->transaction_sync([](Connection& c) -> Result<int> {
        if (auto done = c.execute("INSERT INTO t VALUES (2)"); !done) return std::unexpected(done.error());
        return storage_error(Kind::constraint, "refused");
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "refused");
    EXPECT_EQ(rows(), 1);
}

// An exception must roll back just as a returned error does. The transaction afterwards would fail
// if the first were still open, since SQLite refuses a BEGIN inside a transaction.
TEST_F(PoolTransaction, ThrowingJobRollsBack) {
    auto thrown = pool_->transaction_sync([](Connection& c) -> Result<void> {
        (void)c.execute("INSERT INTO t VALUES (1)");
        throw std::runtime_error("midway");
    });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(pool_->transaction_sync([](Connection& c) { return c.execute("INSERT INTO t VALUES (3)"); }));
}

// The job opens a transaction by hand through run_sync and never ends it. The count of 0 shows
// that its row is undone before the next job on the same connection, and the second INSERT shows
// that a new transaction can begin.
TEST_F(PoolTransaction, TransactionLeftOpenByAJobIsRolledBack) {
    ASSERT_TRUE(pool_->run_sync([](Connection& c) { return c.execute_batch("BEGIN; INSERT INTO t VALUES (1)"); }));
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(pool_->transaction_sync([](Connection& c) { return c.execute("INSERT INTO t VALUES (2)"); }));
    EXPECT_EQ(rows(), 1);
}

// --- Coroutines ---------------------------------------------------------------------

// Writers on the shared in-memory database meet table locks, on a file the file lock;
// both must wait for each other rather than fail.
class PoolCoroutine : public ::testing::TestWithParam<bool> {
protected:
    // The parameter true means a file and false the in-memory database. mkdtemp writes the name it
    // chose over the X's in place, so the pattern is a modifiable string and becomes dir_ only
    // after the call succeeds.
    void SetUp() override {
        if (GetParam()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-pool-XXXXXX").string();
            ASSERT_NE(mkdtemp(pattern.data()), nullptr);
            dir_ = pattern;
        }
        auto pool = Pool::open(GetParam() ? "sqlite:" + (dir_ / "pool.db").string() : ":memory:");
        ASSERT_TRUE(pool) << pool.error().message;
        pool_ = *pool;
    }
    // The pool closes its files before their directory is removed. dir_ stays empty in the
    // in-memory case, and gtest also runs this when SetUp has failed.
    void TearDown() override {
        pool_.reset();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    std::shared_ptr<Pool> pool_;
};

// Forty coroutines on four threads each write once and read once, and note after each co_await
// which thread they are on. A handler resumed on one of the pool's own threads would be counted in
// resumed_elsewhere.
TEST_P(PoolCoroutine, RunResumesOnTheCallersExecutor) {
    auto& pool = pool_;
    ASSERT_TRUE(pool->run_sync([](Connection& c) { return c.execute_batch("CREATE TABLE t (x)"); }));

    boost::asio::io_context io;
    std::mutex mutex;
    std::set<std::thread::id> io_threads;
    std::atomic<int> resumed_elsewhere{0};
    constexpr int tasks = 40;
    auto on_io_thread = [&] {
        std::lock_guard lock(mutex);
        if (!io_threads.contains(std::this_thread::get_id())) ++resumed_elsewhere;
    };
    // The lambda itself is passed, not the awaitable it returns, so co_spawn keeps the closure
    // with its copy of i until the coroutine has finished.
    for (int i = 0; i < tasks; ++i)
        boost::asio::co_spawn(
            io,
            [&, i]() -> boost::asio::awaitable<void> {
                auto inserted = co_await pool->transaction(
                    [i](Connection& c) { return c.execute("INSERT INTO t VALUES (?1)", {i}); });
                on_io_thread();
                auto sum = co_await pool->read([](Connection& c) { return c.fetch_one("SELECT count(*) FROM t"); });
                on_io_thread();
                // ADD_FAILURE is used because a fatal assertion contains a plain return, which a
                // coroutine does not allow.
                if (!inserted) ADD_FAILURE() << inserted.error().message;
                if (!sum) ADD_FAILURE() << sum.error().message;
            },
            boost::asio::detached);

    {
        // The jthreads join at the end of this block, so the checks after it run when no handler
        // is active any more.
        std::vector<std::jthread> runners;
        for (int i = 0; i < 4; ++i)
            runners.emplace_back([&] {
                {
                    // Known before this thread can run any handler.
                    std::lock_guard lock(mutex);
                    io_threads.insert(std::this_thread::get_id());
                }
                io.run();
            });
    }
    EXPECT_EQ(resumed_elsewhere, 0);
    auto count = pool->run_sync([](Connection& c) { return c.fetch_one("SELECT count(*) FROM t"); });
    EXPECT_EQ(count.value().integer(0), tasks);
}

INSTANTIATE_TEST_SUITE_P(Pool, PoolCoroutine, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "file" : "memory"); });

// --- Closing connections ------------------------------------------------------------

struct SweepCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    PoolLimits limits;
};

class PoolSweep : public ::testing::TestWithParam<SweepCase> {};

// No job runs between opening the pool and the polling, so the connections have to be closed
// without any call to set it off. A pool with none left must still serve the next job by opening
// one.
TEST_P(PoolSweep, ClosesConnectionsAndReopensOnDemand) {
    auto pool = open_memory(GetParam().limits);
    ASSERT_TRUE(pool);
    auto deadline = std::chrono::steady_clock::now() + safety;
    while (pool->open_connections() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(pool->open_connections(), 0u);
    auto again = pool->run_sync([](Connection& c) { return c.fetch_one("SELECT 1"); });
    EXPECT_TRUE(again) << again.error().message;
}

// Each case shortens one limit to 30ms and leaves the other at its default, so a failure points to
// the rule that did not close the connections.
INSTANTIATE_TEST_SUITE_P(Pool, PoolSweep,
                         ::testing::Values(SweepCase{"idle", {.idle_timeout = 30ms}},
                                         SweepCase{"lifetime", {.max_lifetime = 30ms}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane::storage
