/*
 * Drives the outgoing HTTP client against a local receiver that answers from a script and records
 * what reached it. A test usually checks both ends: the reply or error that send_http returns, and
 * the requests the receiver holds, which is how a refusal before sending is told from a failure
 * after it. On errors, head_received tells whether a reply head had arrived. The last test runs
 * the awaitable form on an io_context with a separate pool for the blocking exchange, and depends
 * on the order in which the receiver is held and released.
 */
#include "outgoing/http_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <thread>
#include <vector>

#include "support/webhook_receiver.hpp"

namespace quorvane::outgoing {
namespace {

using testing::ReceiverScript;
using testing::WebhookReceiver;

TEST(HttpClient, SendsMethodTargetHeadersAndBodyAndReturnsTheWholeReply) {
    WebhookReceiver receiver(ReceiverScript{{201}, "{\"ok\":true}", {{"X-Reply", "yes"}}});
    HttpClientRequest request{.method = "POST", .url = receiver.url("/in/box?q=a%20b")};
    request.headers = {{"Content-Type", "application/json"}, {"X-Token", ""}, {"X-Trace", "a\tb"}};
    // The length is given because the body holds a zero byte: seven bytes of JSON, the zero and
    // the x make 9. Built from the bare literal, the string would end after the seventh byte, and
    // the comparison with the received body would prove nothing about binary content.
    request.body = std::string("{\"n\":1}\0x", 9);

    auto reply = send_http(request);

    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    EXPECT_EQ(reply->status, 201);
    EXPECT_EQ(reply->body, "{\"ok\":true}");
    // The receiver sent "X-Reply", so finding it under "x-reply" shows that reply headers are
    // looked up without regard to letter case.
    EXPECT_EQ(reply->header("x-reply").value_or("?"), "yes");
    EXPECT_FALSE(reply->header("X-Missing").has_value());

    auto got = receiver.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/in/box?q=a%20b");
    EXPECT_EQ(got[0].body, request.body);
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
    EXPECT_EQ(got[0].header("X-Trace"), "a\tb");
    EXPECT_TRUE(got[0].has_header("X-Token")) << "an empty value is still sent";
    EXPECT_EQ(got[0].header("X-Token"), "");
    // An Expect header would ask the server for an interim answer before the body is sent, so the
    // client must not add one by itself.
    EXPECT_FALSE(got[0].has_header("Expect"));
}

TEST(HttpClient, AddsNoFormContentTypeToAnUntypedBody) {
    WebhookReceiver receiver;
    auto reply = send_http({.method = "POST", .url = receiver.url(), .body = "raw"});
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    auto got = receiver.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].has_header("Content-Type"));
    EXPECT_EQ(got[0].body, "raw");
}

TEST(HttpClient, AcceptsOnlyAbsoluteHttpAddressesAndTrimsBlanksAroundThem) {
    WebhookReceiver receiver;
    const std::string port = std::to_string(receiver.port());
    struct Case {
        std::string url;
        bool sent;
    };
    // Blanks are dropped at the ends only: the first row is sent, while the blank inside "/a b" is
    // refused. The rows without a scheme use the receiver's real port, so a client that guessed
    // http would reach it and be noticed.
    const std::vector<Case> cases = {
        {"  http://127.0.0.1:" + port + "/hook\t\n", true},
        {"127.0.0.1:" + port + "/hook", false},
        {"localhost:" + port + "/hook", false},
        {"ftp://127.0.0.1:" + port + "/hook", false},
        {"file:///etc/passwd", false},
        {"http://", false},
        {"", false},
        {"http://127.0.0.1:" + port + "/a b", false},
    };
    // The receiver lives through the whole loop, so its count is a running total: 1 after the
    // first row, and still 1 after each refused row.
    std::size_t expected_requests = 0;
    for (const auto& c : cases) {
        auto reply = send_http({.method = "GET", .url = c.url});
        EXPECT_EQ(reply.has_value(), c.sent) << c.url;
        if (c.sent) ++expected_requests;
        // The expectation above does not stop the test, so the error is read only when there is
        // one; reading it from a successful reply would be undefined.
        if (!c.sent && !reply) {
            EXPECT_FALSE(reply.error().head_received) << c.url;
        }
        EXPECT_EQ(receiver.received().size(), expected_requests) << c.url;
    }
}

TEST(HttpClient, RefusesHeadersThatCannotBeSentBeforeConnecting) {
    WebhookReceiver receiver;
    // These rows hold a line break that would start a second header, a zero byte, a DEL, and names
    // that are empty or contain a blank or a colon. The zero byte again needs an explicit length.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"X-Token", "abc\r\nX-Injected: 1"},
        {"X-Token", std::string("a\0b", 3)},
        {"X-Token", "del\x7f"},
        {"Bad Name", "v"},
        {"", "v"},
        {"X:Colon", "v"},
    };
    for (const auto& header : bad) {
        HttpClientRequest request{.method = "GET", .url = receiver.url()};
        request.headers = {header};
        auto reply = send_http(request);
        EXPECT_FALSE(reply.has_value()) << header.first << ": " << header.second;
    }
    // Checked once after the loop, since a single request from any row would leave the list
    // non-empty.
    EXPECT_TRUE(receiver.received().empty());
}

TEST(HttpClient, DoesNotFollowRedirects) {
    WebhookReceiver receiver(ReceiverScript{{302}, "", {{"Location", "/elsewhere"}}});
    auto reply = send_http({.method = "GET", .url = receiver.url("/start")});
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    EXPECT_EQ(reply->status, 302);
    EXPECT_EQ(reply->header("Location").value_or(""), "/elsewhere");
    // A client that followed the Location would have made a second request to the same receiver.
    EXPECT_EQ(receiver.received().size(), 1u);
}

TEST(HttpClient, BoundsTheReplyBody) {
    WebhookReceiver receiver(ReceiverScript{{200}, std::string(100, 'x'), {}});

    // A limit of 0 asks for the head alone: the 100-byte body is dropped and the call still
    // succeeds, whereas a limit of 99 below turns the same reply into an error.
    auto head_only = send_http({.method = "GET", .url = receiver.url(), .max_reply_bytes = 0});
    ASSERT_TRUE(head_only.has_value()) << head_only.error().message;
    EXPECT_EQ(head_only->status, 200);
    EXPECT_EQ(head_only->body, "");

    auto exact = send_http({.method = "GET", .url = receiver.url(), .max_reply_bytes = 100});
    ASSERT_TRUE(exact.has_value()) << exact.error().message;
    EXPECT_EQ(exact->body.size(), 100u);

    auto too_long = send_http({.method = "GET", .url = receiver.url(), .max_reply_bytes = 99});
    ASSERT_FALSE(too_long.has_value());
    EXPECT_TRUE(too_long.error().head_received);
}

TEST(HttpClient, ReportsAConnectionFailureWithoutAHead) {
    auto reply =
        send_http({.method = "GET", .url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/"});
    ASSERT_FALSE(reply.has_value());
    EXPECT_FALSE(reply.error().head_received);
    EXPECT_FALSE(reply.error().message.empty());
}

TEST(HttpClient, AwaitableFormKeepsTheCallersThreadFreeAndResumesOnIt) {
    // The receiver holds the request until a second task on the same one-thread
    // context releases it: that task can only run if the exchange is not done
    // on the caller's thread.
    WebhookReceiver receiver;
    // The hold must be in place before the exchange starts; otherwise the reply could arrive
    // before the releaser has run.
    receiver.hold();
    boost::asio::io_context io;
    boost::asio::thread_pool blocking(1);
    std::vector<std::string> order;
    std::thread::id resumed_on;

    auto exchange = [&]() -> boost::asio::awaitable<void> {
        HttpClientRequest request{.method = "GET", .url = receiver.url()};
        auto reply = co_await send_http_on(blocking.get_executor(), std::move(request));
        resumed_on = std::this_thread::get_id();
        order.push_back(reply ? "reply " + std::to_string(reply->status) : "error " + reply.error().message);
    };
    auto releaser = [&]() -> boost::asio::awaitable<void> {
        // Polls without blocking the context's thread.
        boost::asio::steady_timer tick(io);
        while (receiver.received().empty()) {
            tick.expires_after(std::chrono::milliseconds(1));
            co_await tick.async_wait(boost::asio::use_awaitable);
        }
        // Recorded before the release, so this entry comes ahead of the reply however fast the
        // pool thread is.
        order.push_back("released");
        receiver.release();
    };
    // The coroutines use the captures of these two lambdas, so the lambda objects have to outlive
    // run(); spawning from a temporary lambda would leave the captures dangling.
    boost::asio::co_spawn(io, exchange(), boost::asio::detached);
    boost::asio::co_spawn(io, releaser(), boost::asio::detached);
    io.run();

    EXPECT_EQ(order, (std::vector<std::string>{"released", "reply 204"}));
    // run() was called on the test's own thread, so resuming anywhere else, such as on the pool
    // thread, would give a different id.
    EXPECT_EQ(resumed_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace quorvane::outgoing
