// The pool's long reads: their seats go in turns by company, and once the
// write-ahead log has passed its bound they wait for its restart, while the
// writes go on and the restart waits for no long read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "storage/pool.hpp"
#include "support/eventually.hpp"
#include "support/held_bulk_turn.hpp"
#include "support/run_async.hpp"
#include "support/temp_database.hpp"

namespace quorvane::storage {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::HeldBulkTurn;
using testing::run_async;

// The labels of the long reads, in the order they ran.
class RunOrder {
public:
  void add(const std::string &label) {
    std::lock_guard lock(mutex_);
    labels_.push_back(label);
  }
  std::vector<std::string> labels() const {
    std::lock_guard lock(mutex_);
    return labels_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::string> labels_;
};

// A long read of `company` that notes `label` when it runs, asked from a thread
// of its own once those asked before it wait for a seat.
std::future<Result<void>> long_read(Pool &pool, const std::string &company,
                                    const std::string &label, RunOrder &order) {
  const auto waiting = pool.bulk_seats().waiting;
  auto read = std::async(std::launch::async, [&pool, company, label, &order] {
    auto note = [&](Connection &) -> Result<void> {
      order.add(label);
      return {};
    };
    return run_async(pool.bulk_read(company, note));
  });
  EXPECT_TRUE(
      eventually([&] { return pool.bulk_seats().waiting == waiting + 1; }, 30s))
      << label;
  return read;
}

// A company whose long reads hold every seat, with more of them waiting, gets a
// seat back only after another company's long read that came later has had one.
TEST(PoolLongReads,
     ACompanyArrivingBehindAnotherCompanysFullSeatsHasTheNextSeat) {
  testing::TempDatabase db({.acquire_timeout = 60s, .bulk_readers = 2});
  Pool &pool = db.pool();
  RunOrder order;
  HeldBulkTurn first(pool, "large");
  HeldBulkTurn second(pool, "large");
  std::vector<std::future<Result<void>>> reads;
  for (const auto *label : {"large 1", "large 2", "large 3"})
    reads.push_back(long_read(pool, "large", label, order));
  reads.push_back(long_read(pool, "small", "small", order));

  EXPECT_TRUE(first.let_go());
  ASSERT_TRUE(eventually([&] { return !order.labels().empty(); }, 30s));
  EXPECT_TRUE(second.let_go());
  for (auto &read : reads)
    EXPECT_TRUE(read.get());
  const auto ran = order.labels();
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran.front(), "small")
      << "a seat went to the company that held every seat";
}

std::uint64_t wal_size(const testing::TempDatabase &db) {
  std::error_code missing;
  const auto size =
      std::filesystem::file_size(db.file().string() + "-wal", missing);
  return missing ? 0 : size;
}

// A long read that has begun before the log passed its bound keeps the log as
// it was: the writes go on, each answered; a long read asked now waits at its
// seat while a short read is answered; once the first has ended, the writer
// restarts the log in a turn of its own (no write comes) before that read
// begins.
TEST(PoolLongReads,
     LongReadsWaitForTheLogsRestartAndTheWritesDoNotWaitForThem) {
  constexpr std::uint64_t bound = 256u << 10;
  testing::TempDatabase db({.acquire_timeout = 60s,
                            .bulk_readers = 2,
                            .wal_bound = bound,
                            .wal_restart_wait = 30s});
  Pool &pool = db.pool();
  db.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, body BLOB)");
  const auto write = [&] {
    return pool.transaction_sync([](Connection &conn) {
      return conn.execute(
          "INSERT INTO notes (body) VALUES (randomblob(16384))");
    });
  };
  ASSERT_TRUE(write());

  HeldBulkTurn held(pool, "large");
  int written = 1;
  int past_bound = 0;
  for (; written < 400 && past_bound < 20; ++written) {
    ASSERT_TRUE(write());
    if (wal_size(db) > bound)
      ++past_bound;
  }
  EXPECT_EQ(past_bound, 20) << "the writes did not take the log past its bound";
  auto seats = pool.bulk_seats();
  EXPECT_TRUE(seats.closed);
  EXPECT_EQ(seats.taken, 1u);

  auto next = std::async(std::launch::async, [&] {
    auto log_size = [&](Connection &) -> Result<std::uint64_t> {
      return wal_size(db);
    };
    return run_async(pool.bulk_read("small", log_size));
  });
  ASSERT_TRUE(eventually([&] { return pool.bulk_seats().waiting == 1; }, 30s));
  EXPECT_TRUE(pool.run_sync([](Connection &conn) {
    return conn.fetch_one("SELECT count(*) FROM notes");
  }));
  EXPECT_TRUE(write());
  ++written;
  EXPECT_GT(wal_size(db), bound);

  EXPECT_TRUE(held.let_go());
  const auto seen = next.get();
  ASSERT_TRUE(seen) << seen.error().message;
  EXPECT_EQ(*seen, 0u) << "the long read began before the log had restarted";
  EXPECT_FALSE(pool.bulk_seats().closed);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM notes"), std::to_string(written));
}

} // namespace
} // namespace quorvane::storage
