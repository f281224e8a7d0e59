// Request bodies being read share one memory budget: a body that does not fit
// waits, unread, until another gives its room back, and is answered 503 with
// Retry-After when no room comes within the body time-out.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <fmt/format.h>

#include "raw_connection.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

// Room for one body of 2 MB and small ones beside it, not for two.
constexpr std::size_t budget = 3'000'000;
constexpr std::size_t body_size = 2'000'000;

std::function<void(web::StartupConfig&)> small_body_budget(std::chrono::seconds timeout) {
    return [timeout](web::StartupConfig& config) {
        config.single_user = true;
        config.limits.body_budget = budget;
        config.limits.body_timeout = timeout;
    };
}

// A preview of one line, padded with blanks to `size` bytes.
std::string preview_body(std::size_t size) {
    std::string body =
        R"({"lines":[{"line_nr":1,"description":"a","quantity":"2","unit_price":"10","vat":"standard"}])";
    body.append(size - body.size() - 1, ' ');
    return body + "}";
}

std::string head(std::string_view fields) {
    return "POST /api/v1/invoices/preview HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
           std::string(fields) + "\r\n";
}

std::string with_length(const std::string& body) {
    return head("Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
}

std::string chunked(const std::string& body) {
    std::string request = head("Transfer-Encoding: chunked\r\n");
    constexpr std::size_t piece = 100'000;
    for (std::size_t at = 0; at < body.size(); at += piece) {
        auto part = body.substr(at, piece);
        request += fmt::format("{:x}\r\n{}\r\n", part.size(), part);
    }
    return request + "0\r\n\r\n";
}

std::string body_of(const std::string& reply) { return reply.substr(reply.find("\r\n\r\n") + 4); }

bool eventually(const std::function<bool()>& holds) {
    for (int i = 0; i < 250 && !holds(); ++i) std::this_thread::sleep_for(20ms);
    return holds();
}

class BodyBudget : public ::testing::Test {
protected:
    // What the server answers the padded preview, asked for with a small body.
    static std::string expected_reply(TestServer& server) {
        auto reply = server.post_json("/api/v1/invoices/preview", preview_body(200));
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.body;
    }

    // A connection whose body of `size` bytes is all sent but its last byte, once
    // the server holds `in_flight` bytes of bodies.
    static std::unique_ptr<RawConnection> holding(TestServer& server, std::size_t size = body_size,
                                                  std::size_t in_flight = 0) {
        auto conn = std::make_unique<RawConnection>(server.port());
        const auto request = with_length(preview_body(size));
        conn->send(std::string_view(request).substr(0, request.size() - 1));
        const std::size_t expected = in_flight ? in_flight : size;
        EXPECT_TRUE(eventually([&] { return server.body_bytes_in_flight() == expected; }))
            << server.body_bytes_in_flight();
        return conn;
    }
    static void send_last_byte(RawConnection& conn) { conn.send("}"); }
};

TEST_F(BodyBudget, ABodyBeyondTheBudgetWaitsUnreadAndIsAnsweredOnceRoomFrees) {
    struct Case {
        const char* framing;
        std::string request;
    };
    const auto body = preview_body(body_size);
    const Case cases[] = {{"declared length", with_length(body)}, {"chunked", chunked(body)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.framing);
        TestServer server(small_body_budget(std::chrono::seconds(30)));
        const auto expected = expected_reply(server);
        auto first = holding(server);

        RawConnection waiting{server.port()};
        // More than the kernel buffers may take while the server does not read.
        std::jthread sender([&] { waiting.send(c.request); });
        EXPECT_EQ(waiting.read_until("\r\n\r\n", 1000ms), "") << "answered while the budget was spent";
        EXPECT_LE(server.body_bytes_in_flight(), budget);

        send_last_byte(*first);
        auto first_reply = first->read_until(expected, 10s);
        EXPECT_EQ(status_line(first_reply), "HTTP/1.1 200 OK");
        EXPECT_EQ(body_of(first_reply), expected);

        auto reply = waiting.read_until(expected, 10s);
        EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
        EXPECT_EQ(body_of(reply), expected);
        sender.join();
        EXPECT_EQ(server.body_bytes_in_flight(), 0u);
    }
}

// The waiting body does not fit beside the one that came after it (and fitted
// beside the first): it finds no room by its time-out.
TEST_F(BodyBudget, ABodyThatFindsNoRoomWithinTheTimeOutIs503AndNeverInvited) {
    TestServer server(small_body_budget(std::chrono::seconds(3)));
    const auto expected = expected_reply(server);
    constexpr std::size_t held = 1'500'000;
    auto first = holding(server, held);

    RawConnection waiting{server.port()};
    waiting.send(head("Content-Length: " + std::to_string(body_size) + "\r\nExpect: 100-continue\r\n"));
    std::this_thread::sleep_for(1s);
    auto later = holding(server, held, 2 * held);

    send_last_byte(*first);
    EXPECT_TRUE(first->read_until(expected, 10s).ends_with(expected));
    EXPECT_EQ(server.body_bytes_in_flight(), held);

    auto refused = waiting.read_to_end(10s);
    EXPECT_EQ(status_line(refused), "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(refused.find("Retry-After: 1\r\n"), std::string::npos) << refused;
    EXPECT_EQ(body_of(refused), R"({"error_key":"error.server_busy"})");
    EXPECT_EQ(refused.find("100 Continue"), std::string::npos) << "invited to send a body it had no room for";
    EXPECT_TRUE(waiting.closed());

    send_last_byte(*later);
    auto reply = later->read_until(expected, 10s);
    EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
    EXPECT_EQ(body_of(reply), expected);
    EXPECT_EQ(server.body_bytes_in_flight(), 0u);
}

}  // namespace
}  // namespace quorvane::testing
