/*
 * Draws numbers from counters kept as rows of the `sequences` table, one per company and name, and
 * checks that they start at 1, run on without gaps, and that a draw which fails or is rolled back
 * uses no number up. The tests draw in transactions of their own, or inside a caller's transaction
 * to see both undone together, and several read the row back with SQL to compare it with the value
 * handed out. The last two tests cover text helpers and need no database.
 */
#include "storage/counters.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "storage/operations.hpp"
#include "support/temp_database.hpp"

namespace quorvane::storage {
namespace {

using testing::run_async;
using testing::TempDatabase;

// Commits one draw in its own transaction. A failed draw is recorded as a test failure and gives
// -1, which no test expects, so the caller's comparison fails as well and the test runs on.
std::int64_t draw(TempDatabase& db, std::string company, std::string name) {
    auto value = run_async(transaction(db.pool(), next_sequence_value, std::move(company), std::move(name)));
    EXPECT_TRUE(value.has_value()) << value.error().message;
    return value.value_or(-1);
}

TEST(NextSequenceValue, FirstDrawIsOneAndCreatesTheRow) {
    TempDatabase db;
    EXPECT_EQ(draw(db, "acme", "relation"), 1);
    EXPECT_EQ(db.scalar("SELECT current FROM sequences WHERE company_id = 'acme' AND name = 'relation'"), "1");
    EXPECT_EQ(draw(db, "acme", "relation"), 2);
}

// The four draws between the second and the last touch other counters, so the first one goes on
// from 2 to 3.
TEST(NextSequenceValue, CountersAreIndependentPerCompanyAndName) {
    TempDatabase db;
    EXPECT_EQ(draw(db, "acme", "invoice-2024"), 1);
    EXPECT_EQ(draw(db, "acme", "invoice-2024"), 2);
    EXPECT_EQ(draw(db, "acme", "invoice-2025"), 1);
    EXPECT_EQ(draw(db, "beta", "invoice-2024"), 1);
    EXPECT_EQ(draw(db, "acme", "relation"), 1);
    EXPECT_EQ(draw(db, "beta", "relation"), 1);
    EXPECT_EQ(draw(db, "acme", "invoice-2024"), 3);
}

// Many draws at once over all pool connections: every value once, no gaps.
TEST(NextSequenceValue, ConcurrentDrawsGetDistinctConsecutiveValues) {
    TempDatabase db;
    constexpr int callers = 50;
    boost::asio::io_context io;
    std::mutex mutex;
    std::vector<std::int64_t> values;
    std::vector<std::string> errors;
    // Nothing runs while the coroutines are spawned; they wait in `io` until a thread calls run(),
    // so all 50 are queued before the first draw begins.
    for (int i = 0; i < callers; ++i) {
        boost::asio::co_spawn(
            io,
            [&]() -> boost::asio::awaitable<void> {
                auto value = co_await transaction(db.pool(), next_sequence_value, "acme", "relation");
                // The coroutines resume on four threads and share both vectors. The lock is taken
                // after the co_await, with no suspension while it is held, so the thread that
                // locks also unlocks.
                std::lock_guard lock(mutex);
                if (value)
                    values.push_back(*value);
                else
                    errors.push_back(value.error().message);
            },
            boost::asio::detached);
    }
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { io.run(); });
    // Destroying the jthreads joins them, and run() returns once no coroutine has work left. From
    // here the vectors can be read without the lock.
    threads.clear();

    EXPECT_TRUE(errors.empty()) << errors.front();
    std::vector<std::int64_t> expected(callers);
    std::iota(expected.begin(), expected.end(), 1);
    // The draws end in no fixed order, so only the sorted values can be compared with 1 to 50; a
    // duplicate or a gap would still show.
    std::ranges::sort(values);
    EXPECT_EQ(values, expected);
    EXPECT_EQ(db.scalar("SELECT current FROM sequences WHERE company_id = 'acme' AND name = 'relation'"), "50");
}

TEST(NextSequenceValue, FailedDrawLeavesTheCounterAsItWas) {
    TempDatabase db;
    EXPECT_EQ(draw(db, "acme", "catalog"), 1);
    EXPECT_EQ(draw(db, "acme", "catalog"), 2);
    // Makes the database itself refuse the update from 2 to 3, so the draw fails in the middle of
    // its own transaction.
    db.exec(
        "CREATE TRIGGER refuse_third BEFORE UPDATE ON sequences WHEN NEW.current = 3 "
        "BEGIN SELECT RAISE(ABORT, 'third value refused'); END");

    auto failed = run_async(transaction(db.pool(), next_sequence_value, "acme", "catalog"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().message.find("third value refused"), std::string::npos) << failed.error().message;
    EXPECT_EQ(db.scalar("SELECT current FROM sequences WHERE company_id = 'acme' AND name = 'catalog'"), "2");

    db.exec("DROP TRIGGER refuse_third");
    EXPECT_EQ(draw(db, "acme", "catalog"), 3);
}

// The Connection form joins the caller's transaction: when the caller's work fails,
// the value is given back with it.
TEST(NextSequenceValue, ConnectionFormRollsBackWithTheCallersTransaction) {
    TempDatabase db;
    EXPECT_EQ(draw(db, "acme", "quote-2025"), 1);
    auto aborted = db.pool().transaction_sync([](Connection& conn) -> Result<std::int64_t> {
        auto value = next_sequence_value(conn, "acme", "quote-2025");
        if (!value) return value;
        EXPECT_EQ(*value, 2);
        // The draw of 2 worked, but an error result ends the transaction without a commit: the row
        // goes back to 1 and the next draw gives 2 again.
        return storage_error(StorageError::Kind::other, "caller's own write failed");
    });
    ASSERT_FALSE(aborted.has_value());
    EXPECT_EQ(draw(db, "acme", "quote-2025"), 2);
}

TEST(CounterTexts, PaddingIsAMinimumNeverACut) {
    struct Case {
        std::int64_t value;
        int digits;
        std::string_view text;
    };
    const Case cases[] = {
        {1, 6, "000001"}, {1234567, 6, "1234567"}, {100000, 5, "100000"},
        {42, 4, "0042"},  {12345, 4, "12345"},     {7, 5, "00007"},
    };
    for (const auto& c : cases) EXPECT_EQ(zero_padded(c.value, c.digits), c.text) << c.value << "/" << c.digits;
}

TEST(CounterTexts, DocumentCounterNameIsKindWordAndYear) {
    EXPECT_EQ(document_counter_name("invoice", 2025), "invoice-2025");
    EXPECT_EQ(document_counter_name("credit", 2024), "credit-2024");
}

}  // namespace
}  // namespace quorvane::storage
