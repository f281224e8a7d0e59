// Exceptions that leave the code that threw them, through the real listener:
// a blocking job that throws comes home to the connection's own executor, where
// the router's barrier answers 500 "error.internal" and the connection goes on;
// an exception that ends a connection's coroutine is logged once with the
// connection's peer, and the connection is closed and leaves the table, while
// the server goes on serving.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/blocking.hpp"
#include "eventually.hpp"
#include "raw_connection.hpp"
#include "router_server.hpp"
#include "support/log_capture.hpp"
#include "support/text_lines.hpp"

namespace quorvane::testing {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

asio::awaitable<http::Reply> answer_fine(const http::AppState&, http::Request&) {
    co_return http::text_reply(http::status::ok, "fine");
}

// Whether the running coroutine is on `home`, a connection's strand.
bool running_on(const asio::any_io_executor& home) {
    const auto* strand = home.target<asio::strand<asio::any_io_executor>>();
    return strand && strand->running_in_this_thread();
}

// Around every route: where an exception that leaves a handler arrives, whether
// on the connection's own executor or not, one entry per exception.
class Arrivals {
public:
    http::Layer layer() {
        return [this](const http::AppState& state, http::Request& request,
                      const http::Handler& next) -> asio::awaitable<http::Reply> {
            const auto home = co_await asio::this_coro::executor;
            std::exception_ptr thrown;
            try {
                co_return co_await next(state, request);
            } catch (...) {
                thrown = std::current_exception();
            }
            (running_on(home) ? at_home : elsewhere).fetch_add(1);
            std::rethrow_exception(thrown);
        };
    }
    std::atomic<int> at_home{0};
    std::atomic<int> elsewhere{0};
};

TEST(EscapingExceptions, ABlockingJobThatThrowsIsAnswered500OnTheConnectionsOwnExecutor) {
    struct Case {
        const char* what;
        const char* target;
        http::Handler handler;
    };
    const std::vector<Case> cases = {
        {"a job with a value", "/render",
         [](const http::AppState& state, http::Request&) -> asio::awaitable<http::Reply> {
             auto text = co_await run_blocking(
                 state.blocking, []() -> std::string { throw std::runtime_error("out of memory while drawing"); });
             co_return http::text_reply(http::status::ok, text);
         }},
        {"a job without one", "/store",
         [](const http::AppState& state, http::Request&) -> asio::awaitable<http::Reply> {
             co_await run_blocking(state.blocking, [] { throw std::runtime_error("out of memory while drawing"); });
             co_return http::text_reply(http::status::ok, "stored");
         }},
    };
    http::Router router;
    router.get("/fine", http::Caller::none, answer_fine);
    for (const auto& c : cases) router.get(c.target, http::Caller::none, c.handler);
    Arrivals arrivals;
    router.wrap(arrivals.layer());
    asio::thread_pool blocking{2};
    RouterServer server{std::move(router), {.threads = 2, .blocking = blocking.get_executor()}};
    KeptAliveClient client{server.port()};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = arrivals.at_home;
        LogCapture log;
        const auto failed = client.send(http::verb::get, c.target);
        EXPECT_EQ(failed.status, 500);
        EXPECT_EQ(failed.body, R"({"error_key":"error.internal"})");
        EXPECT_NE(failed.header("connection"), "close");
        const auto errors = error_lines(log.text());
        ASSERT_EQ(errors.size(), 1u) << log.text();
        EXPECT_TRUE(errors[0].ends_with(std::string(" ERROR quorvane_api: handler of GET ") + c.target +
                                        " failed: out of memory while drawing"))
            << errors[0];
        EXPECT_EQ(arrivals.at_home, before + 1) << "the exception came back on the connection's own executor";
        EXPECT_EQ(arrivals.elsewhere, 0) << "the exception came back on a thread of the blocking pool";

        // The same connection answers the next request.
        const auto next = client.send(http::verb::get, "/fine");
        EXPECT_EQ(next.status, 200);
        EXPECT_EQ(next.body, "fine");
    }
    blocking.join();
}

// A reply that cannot be written: its Connection field is as long as a field
// can be, so that the listener's keep_alive(false), which adds "close" to it,
// throws while the reply is being written, outside the router's barrier.
asio::awaitable<http::Reply> answer_unwritable(const http::AppState&, http::Request&) {
    auto reply = http::text_reply(http::status::ok, "never written");
    reply.set(http::field::connection, std::string(65'533, 'x'));
    co_return reply;
}

TEST(EscapingExceptions, AConnectionEndedByAnExceptionIsLoggedClosedAndLeavesTheTable) {
    auto table = std::make_shared<web::ConnectionTable>(16);
    http::Router router;
    router.get("/fine", http::Caller::none, answer_fine);
    router.get("/unwritable", http::Caller::none, answer_unwritable);
    RouterServer server{std::move(router), {.threads = 2, .connections = table}};
    KeptAliveClient kept{server.port()};
    ASSERT_EQ(kept.send(http::verb::get, "/fine").status, 200);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        RawConnection doomed{server.port()};
        ASSERT_TRUE(eventually([&] { return table->size() == 2; })) << table->size();
        LogCapture log;
        ASSERT_TRUE(doomed.send("GET /unwritable HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        doomed.read_to_end();
        EXPECT_TRUE(doomed.closed());
        EXPECT_EQ(doomed.received(), "");
        ASSERT_TRUE(eventually([&] { return !error_lines(log.text()).empty(); })) << log.text();
        // Logged once the connection has let go of its slot.
        EXPECT_EQ(table->size(), 1u);
        const auto errors = error_lines(log.text());
        ASSERT_EQ(errors.size(), 1u) << log.text();
        EXPECT_TRUE(
            errors[0].ends_with(" ERROR quorvane: connection from 127.0.0.1:" + std::to_string(doomed.local_port()) +
                                " ended by an exception: field value too large"))
            << errors[0];

        // The server goes on: the connection kept alive, and a new one.
        EXPECT_EQ(kept.send(http::verb::get, "/fine").status, 200);
        KeptAliveClient fresh{server.port()};
        EXPECT_EQ(fresh.send(http::verb::get, "/fine").body, "fine");
    }
}

}  // namespace
}  // namespace quorvane::testing
