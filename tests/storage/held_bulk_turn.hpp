#pragma once
// The pool's one turn for bulk reads, held by a bulk read that waits for the
// test until it lets the turn go (or goes itself).
//
//   HeldBulkTurn held(pool);      // seated once this returns
//   ... what must or must not wait for the turn ...
//   EXPECT_TRUE(held.let_go());
#include <future>

#include "storage/pool.hpp"
#include "support/run_async.hpp"

namespace quorvane::testing {

class HeldBulkTurn {
public:
    explicit HeldBulkTurn(storage::Pool& pool) {
        holder_ = std::async(std::launch::async, [&] {
            return run_async(pool.bulk_read([&](storage::Connection&) -> storage::Result<void> {
                seated_.set_value();
                gate_.wait();
                return {};
            }));
        });
        seated_.get_future().wait();
    }
    HeldBulkTurn(const HeldBulkTurn&) = delete;
    HeldBulkTurn& operator=(const HeldBulkTurn&) = delete;
    ~HeldBulkTurn() { let_go(); }

    // Lets the turn go; whether the read that held it succeeded.
    bool let_go() {
        if (!holder_.valid()) return true;
        release_.set_value();
        return static_cast<bool>(holder_.get());
    }

private:
    std::promise<void> seated_;
    std::promise<void> release_;
    std::shared_future<void> gate_ = release_.get_future().share();
    std::future<storage::Result<void>> holder_;
};

}  // namespace quorvane::testing
