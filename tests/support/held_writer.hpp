#pragma once
// The server's database writer held by the test: a large write of its own takes
// the writer's turn and keeps it until let_go() (or the end of the scope), so
// that the server's own writes wait for their turn meanwhile, holding what they
// prepared for it. Hold it for less than the pool's acquire timeout (30 s): a
// write that finds no turn within it is answered 503.
//
//   HeldWriter writer(server.state());   // returns once the turn is held
//   ... requests that write now wait for the writer ...
//   writer.let_go();
#include <future>

#include "http/app_state.hpp"
#include "storage/pool.hpp"

namespace quorvane::testing {

class HeldWriter {
public:
    explicit HeldWriter(const http::AppState& state) {
        std::promise<void> holding;
        auto held = holding.get_future();
        auto pool = state.pool;
        writer_ = std::async(std::launch::async, [pool, holding = std::move(holding), let_go = let_go_.get_future()]() mutable {
            return pool->transaction_sync(
                [&](storage::Connection&) -> storage::Result<void> {
                    holding.set_value();
                    let_go.wait();
                    return {};
                },
                storage::WriteSize::large);
        });
        held.wait();
    }
    ~HeldWriter() { let_go(); }
    HeldWriter(const HeldWriter&) = delete;
    HeldWriter& operator=(const HeldWriter&) = delete;

    void let_go() {
        if (!writer_.valid()) return;
        let_go_.set_value();
        writer_.get();
    }

private:
    std::promise<void> let_go_;
    std::future<storage::Result<void>> writer_;
};

}  // namespace quorvane::testing
