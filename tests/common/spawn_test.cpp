// Coroutines that nothing awaits: an exception that ends one is logged once with
// the name of what ended, after what it owned is let go; one that must not stay
// ended is started again after its pause, until it returns.
#include "common/spawn.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/log_capture.hpp"
#include "support/text_lines.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;
using testing::error_lines;
using testing::LogCapture;

// Logs when it is let go, so that a test sees what came first.
struct Owned {
    ~Owned() { log::info("test", "owned let go"); }
};

asio::awaitable<void> owning(bool throws) {
    auto owned = std::make_unique<Owned>();
    if (throws) throw std::runtime_error("disk on fire");
    co_return;
}

TEST(SpawnReported, AnExceptionIsLoggedOnceAfterWhatTheCoroutineOwnedIsLetGo) {
    struct Case {
        const char* what;
        bool throws;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"it throws", true, {" ERROR test: the listener ended by an exception: disk on fire"}},
        {"it returns", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        asio::io_context io;
        int after_throw = 0;
        spawn_reported(io.get_executor(), owning(c.throws), {"test", "the listener"}, [&] { ++after_throw; });
        io.run();
        const auto errors = error_lines(log.text());
        ASSERT_EQ(errors.size(), c.errors.size()) << log.text();
        for (std::size_t i = 0; i < errors.size(); ++i) EXPECT_TRUE(errors[i].ends_with(c.errors[i])) << errors[i];
        EXPECT_EQ(after_throw, c.throws ? 1 : 0);
        if (c.throws) {
            const auto text = log.text();
            EXPECT_LT(text.find("owned let go"), text.find(" ERROR ")) << text;
        }
    }
}

TEST(Restarting, EachRunAnExceptionEndsIsLoggedAndStartedAgainUntilOneReturns) {
    LogCapture log;
    asio::io_context io;
    int runs = 0;
    auto run = [&]() -> asio::awaitable<void> {
        ++runs;
        if (runs == 1) throw std::runtime_error("out of memory");
        if (runs == 2) throw 42;
        co_return;
    };
    bool ended_by_throw = false;
    spawn_reported(io.get_executor(), restarting(run, {"test", "the scheduler"}, std::chrono::milliseconds(1)),
                   {"test", "the scheduler"}, [&] { ended_by_throw = true; });
    io.run();
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(ended_by_throw);
    const auto errors = error_lines(log.text());
    ASSERT_EQ(errors.size(), 2u) << log.text();
    EXPECT_TRUE(
        errors[0].ends_with(" ERROR test: the scheduler ended by an exception: out of memory; started again in 1 ms"))
        << errors[0];
    EXPECT_TRUE(errors[1].ends_with(
        " ERROR test: the scheduler ended by an exception: unknown exception; started again in 1 ms"))
        << errors[1];
}

}  // namespace
}  // namespace quorvane
