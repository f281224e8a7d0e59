// A server that is destroyed lets the work in flight end before the threads and
// executors it runs on go: nothing of it may run, or post, into a server that is
// gone.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <chrono>
#include <memory>
#include <thread>

#include "http/app_state.hpp"
#include "storage/pool.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

struct Progress {
    std::atomic<bool> job_started{false};
    std::atomic<bool> job_finished{false};
    std::atomic<bool> coroutine_ended{false};
};

// Marks the end of the coroutine whose frame holds it, however the frame ends.
struct EndMark {
    Progress* progress;
    ~EndMark() { progress->coroutine_ended = true; }
};

// Background work of the shape of a webhook announcement: a coroutine on the
// blocking pool that awaits a database job.
asio::awaitable<void> await_slow_job(std::shared_ptr<storage::Pool> pool, Progress* progress) {
    EndMark mark{progress};
    co_await pool->read([progress](storage::Connection&) -> storage::Result<void> {
        progress->job_started = true;
        std::this_thread::sleep_for(500ms);
        progress->job_finished = true;
        return {};
    });
}

TEST(ServerTeardown, ADatabaseJobInFlightEndsAndItsCoroutineIsGoneBeforeTheServer) {
    auto server = std::make_unique<TestServer>();
    Progress progress;
    asio::co_spawn(server->state().blocking, await_slow_job(server->state().pool, &progress), asio::detached);
    while (!progress.job_started) std::this_thread::sleep_for(1ms);

    server.reset();
    EXPECT_TRUE(progress.job_finished) << "the job still ran after the server was gone";
    EXPECT_TRUE(progress.coroutine_ended) << "the coroutine awaiting the job outlived the server";
}

}  // namespace
}  // namespace quorvane::testing
