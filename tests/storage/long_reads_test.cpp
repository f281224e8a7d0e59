// The pool's long reads: their seats go in turns by company.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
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
    void add(const std::string& label) {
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
std::future<Result<void>> long_read(Pool& pool, const std::string& company, const std::string& label, RunOrder& order) {
    const auto waiting = pool.bulk_seats().waiting;
    auto read = std::async(std::launch::async, [&pool, company, label, &order] {
        auto note = [&](Connection&) -> Result<void> {
            order.add(label);
            return {};
        };
        return run_async(pool.bulk_read(company, note));
    });
    EXPECT_TRUE(eventually([&] { return pool.bulk_seats().waiting == waiting + 1; }, 30s)) << label;
    return read;
}

// A company whose long reads hold every seat, with more of them waiting, gets a
// seat back only after another company's long read that came later has had one.
TEST(PoolLongReads, ACompanyArrivingBehindAnotherCompanysFullSeatsHasTheNextSeat) {
    testing::TempDatabase db({.acquire_timeout = 60s, .bulk_readers = 2});
    Pool& pool = db.pool();
    RunOrder order;
    HeldBulkTurn first(pool, "large");
    HeldBulkTurn second(pool, "large");
    std::vector<std::future<Result<void>>> reads;
    for (const auto* label : {"large 1", "large 2", "large 3"}) reads.push_back(long_read(pool, "large", label, order));
    reads.push_back(long_read(pool, "small", "small", order));

    EXPECT_TRUE(first.let_go());
    ASSERT_TRUE(eventually([&] { return !order.labels().empty(); }, 30s));
    EXPECT_TRUE(second.let_go());
    for (auto& read : reads) EXPECT_TRUE(read.get());
    const auto ran = order.labels();
    ASSERT_EQ(ran.size(), 4u);
    EXPECT_EQ(ran.front(), "small") << "a seat went to the company that held every seat";
}

}  // namespace
}  // namespace quorvane::storage
