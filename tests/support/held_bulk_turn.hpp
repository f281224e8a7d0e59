#pragma once
// A seat of the pool's long reads, held by a long read of `company` that has
// begun to read (it holds a read snapshot, and with it the write-ahead log as it
// was) and waits for the test until it lets the seat go (or goes itself).
//
//   HeldBulkTurn held(pool, "large");   // seated and reading once this returns
//   ... what must or must not wait for the seat ...
//   EXPECT_TRUE(held.let_go());
#include <future>
#include <string>

#include "storage/pool.hpp"
#include "support/run_async.hpp"

namespace quorvane::testing {

class HeldBulkTurn {
public:
    HeldBulkTurn(storage::Pool& pool, std::string company) {
        holder_ = std::async(std::launch::async, [&pool, company = std::move(company), this] {
            return run_async(pool.bulk_read(company, [this](storage::Connection& conn) -> storage::Result<void> {
                return conn.in_read_snapshot([&]() -> storage::Result<void> {
                    auto read = conn.fetch_one("SELECT count(*) FROM sqlite_master");
                    seated_.set_value();
                    gate_.wait();
                    if (!read) return std::unexpected(read.error());
                    return {};
                });
            }));
        });
        seated_.get_future().wait();
    }
    HeldBulkTurn(const HeldBulkTurn&) = delete;
    HeldBulkTurn& operator=(const HeldBulkTurn&) = delete;
    ~HeldBulkTurn() { let_go(); }

    // Lets the seat go; whether the read that held it succeeded.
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
