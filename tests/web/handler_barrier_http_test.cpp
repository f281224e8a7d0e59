// The router's barrier through the real listener: a handler that throws is
// answered with 500 "error.internal", logged once with its method and route, and
// the connection it came on goes on serving requests.
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "router_server.hpp"
#include "support/log_capture.hpp"
#include "support/text_lines.hpp"

namespace quorvane::testing {
namespace {

namespace asio = boost::asio;

asio::awaitable<http::Reply> fine(const http::AppState&, http::Request&) {
    co_return http::text_reply(http::status::ok, "fine");
}

// A route that throws, and the log line it must leave.
struct Thrower {
    std::string what;
    http::verb method;
    // The log line names this pattern, not the target requested: a request for /boom/7 is logged
    // as /boom/:id.
    std::string pattern;
    std::string target;
    http::Handler handler;
    std::string logged;
};

// Builds a new list at each call. The test calls it once to register the routes and once to send
// the requests, which works because the handlers keep no state.
std::vector<Thrower> throwers() {
    return {
        {"a std exception", http::verb::get, "/boom/:id", "/boom/7",
         [](const http::AppState&, http::Request&) -> asio::awaitable<http::Reply> {
             // The co_return below is never reached, but it makes the lambda a coroutine, so the
             // exception is thrown inside the awaitable and not by the call that creates it.
             throw std::runtime_error("disk on fire");
             co_return http::text_reply(http::status::ok, "unreached");
         },
         "handler of GET /boom/:id failed: disk on fire"},
        {"a std exception after the handler was suspended", http::verb::put, "/later", "/later",
         [](const http::AppState&, http::Request&) -> asio::awaitable<http::Reply> {
             // Posting to its own executor suspends the handler, so the throw happens after it is
             // resumed, not during its first run.
             co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
             throw std::logic_error("resumed and failed");
         },
         "handler of PUT /later failed: resumed and failed"},
        {"an exception of no std type", http::verb::post, "/odd", "/odd",
         [](const http::AppState&, http::Request&) -> asio::awaitable<http::Reply> {
             // An int has no what(), so the barrier needs a catch for any type and logs a fixed
             // text instead.
             throw 42;
             co_return http::text_reply(http::status::ok, "unreached");
         },
         "handler of POST /odd failed: unknown exception"},
        {"a handler that throws before it gives an awaitable", http::verb::delete_, "/eager/:id", "/eager/x",
         [](const http::AppState&, http::Request&) -> asio::awaitable<http::Reply> {
             // With no co_await or co_return this lambda is a plain function: the exception leaves
             // the call itself, before there is an awaitable. A barrier guarding only the awaiting
             // would miss it.
             throw std::out_of_range("no such slot");
         },
         "handler of DELETE /eager/:id failed: no such slot"},
    };
}

TEST(HandlerBarrier, AThrowingHandlerGets500ALogLineAndTheConnectionServesOn) {
    http::Router router;
    router.get("/fine", http::Caller::none, fine);
    // Routes are registered before the router is moved into the server.
    for (auto& t : throwers()) router.route(t.method, t.pattern, http::Caller::none, t.handler);
    RouterServer server{std::move(router)};
    // One client serves the whole loop, so each case also depends on the connection having
    // survived the exceptions before it.
    KeptAliveClient connection{server.port()};

    for (const auto& t : throwers()) {
        SCOPED_TRACE(t.what);
        // Made anew for each case, so that the count of one error line below covers this request
        // alone.
        LogCapture log;
        auto failed = connection.send(t.method, t.target);
        EXPECT_EQ(failed.status, 500);
        EXPECT_EQ(failed.body, R"({"error_key":"error.internal"})");
        EXPECT_EQ(failed.header("content-type"), "application/json");
        EXPECT_NE(failed.header("connection"), "close");

        const auto errors = error_lines(log.text());
        // Stops the test on a wrong count, since errors[0] must exist for the next check.
        ASSERT_EQ(errors.size(), 1u) << log.text();
        EXPECT_TRUE(errors[0].ends_with(" ERROR quorvane_api: " + t.logged)) << errors[0];

        // The same connection answers the next request.
        auto next = connection.send(http::verb::get, "/fine");
        EXPECT_EQ(next.status, 200);
        EXPECT_EQ(next.body, "fine");
    }
}

}  // namespace
}  // namespace quorvane::testing
