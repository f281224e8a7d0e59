// Turns per key: holders of one key never overlap and follow in the order they
// asked; other keys do not wait.
#include "common/keyed_turns.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quorvane {
namespace {

namespace asio = boost::asio;

TEST(KeyedTurns, HoldersOfOneKeyNeverOverlapOnManyThreads) {
    asio::io_context io;
    KeyedTurns turns;
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> done{0};
    // The coroutines reach the captured variables through this closure, so it has to outlive them;
    // the threads are joined before it goes out of scope.
    auto holder = [&]() -> asio::awaitable<void> {
        auto turn = co_await turns.take("k");
        const int now = ++inside;
        int seen = most.load();
        // Raises the maximum without a lock: a failed exchange reloads seen, and the loop ends
        // once the stored value is at least now.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Suspending while the turn is held lets the other threads run further holders, so a
        // missing exclusion would show as most above 1.
        asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
        co_await pause.async_wait(asio::use_awaitable);
        --inside;
        ++done;
    };
    for (int i = 0; i < 40; ++i) asio::co_spawn(io, holder(), asio::detached);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { io.run(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(done, 40);
    EXPECT_EQ(most, 1);
}

TEST(KeyedTurns, WaitersFollowInOrderAndOtherKeysGoAhead) {
    asio::io_context io;
    KeyedTurns turns;
    std::vector<int> order;
    auto holder = [&](std::string key, int id) -> asio::awaitable<void> {
        auto turn = co_await turns.take(key);
        order.push_back(id);
        // Holder 1 keeps "a" for 20 ms while 2 and 3 queue behind it. Holder 4 uses "b" and enters
        // at once, hence 1, 4, 2, 3. A single thread runs io, so order needs no lock.
        asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(id == 1 ? 20 : 1));
        co_await pause.async_wait(asio::use_awaitable);
    };
    asio::co_spawn(io, holder("a", 1), asio::detached);
    asio::co_spawn(io, holder("a", 2), asio::detached);
    asio::co_spawn(io, holder("a", 3), asio::detached);
    asio::co_spawn(io, holder("b", 4), asio::detached);
    io.run();
    EXPECT_EQ(order, (std::vector<int>{1, 4, 2, 3}));
}

}  // namespace
}  // namespace quorvane
