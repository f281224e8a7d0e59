// A body that no handler reads is dropped to keep the connection only as far as a
// handler would have read it: within the body limit and the body time-out, under
// the same bounds of its framing. Beyond them the connection ends after the reply,
// once it has drained what its lingering close takes; what the server read is
// its own count of the bytes it read.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "raw_connection.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t one_mib = 1 << 20;
// The largest body a handler reads, and the most a lingering close drains.
constexpr std::uint64_t body_limit = 2 * one_mib;
constexpr std::uint64_t drained_at_most = 8 * one_mib;
// What one read can take beyond a bound.
constexpr std::uint64_t one_read = 64 * 1024;

const std::string health_head = "GET /api/v1/health HTTP/1.1\r\nHost: x\r\n";
const std::string chunked_fields = "Transfer-Encoding: chunked\r\n\r\n";
const std::string last_health = "GET /api/v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

// A MiB of chunks of 32 KiB each.
std::string mib_of_chunks() {
    std::string chunks;
    const auto one = fmt::format("{:x}\r\n{}\r\n", 32 * 1024, std::string(32 * 1024, 'x'));
    while (chunks.size() + one.size() <= one_mib) chunks += one;
    return chunks;
}

// The status lines of the replies a connection received.
std::vector<std::string> statuses_in(const std::string& received) {
    std::vector<std::string> lines;
    for (auto at = received.find("HTTP/1.1 "); at != std::string::npos; at = received.find("HTTP/1.1 ", at + 1))
        lines.push_back(status_line(received.substr(at)));
    return lines;
}

const std::vector<std::string> one_reply{"HTTP/1.1 200 OK"};
const std::vector<std::string> two_replies{"HTTP/1.1 200 OK", "HTTP/1.1 200 OK"};

class DroppedBody : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new TestServer(); }
    static void TearDownTestSuite() { delete server_; }
    static TestServer* server_;
};
TestServer* DroppedBody::server_ = nullptr;

TEST_F(DroppedBody, ABodyBeyondWhatAHandlerReadsEndsTheConnectionAfterTheReply) {
    struct Case {
        const char* name;
        std::string head;
        std::string piece;  // sent 64 times after the head, while the server takes it
        std::uint64_t read_at_most;
    };
    const Case cases[] = {
        {"a declared length of 2^63 - 1", health_head + "Content-Length: 9223372036854775807\r\n\r\n",
         std::string(one_mib, 'x'), drained_at_most + one_read},
        {"a chunked body that never ends", health_head + chunked_fields, mib_of_chunks(),
         body_limit + drained_at_most + 2 * one_read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = server_->bytes_read();
        RawConnection conn{server_->port()};
        ASSERT_TRUE(conn.send(c.head));
        std::jthread sender([&] { conn.send_repeated(c.piece, 64); });
        auto reply = conn.read_until("}", 20s);
        EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
        conn.read_to_end(20s);
        EXPECT_TRUE(conn.closed()) << "the server still reads the body";
        sender.join();
        EXPECT_LE(server_->bytes_read() - before, c.read_at_most);
    }
}

TEST_F(DroppedBody, ASmallBodyNoHandlerReadsKeepsTheConnection) {
    const std::string kib(1024, 'x');
    const auto half = fmt::format("200\r\n{}\r\n", kib.substr(512));
    struct Case {
        const char* name;
        std::string request;
    };
    const Case cases[] = {
        {"1 KiB declared", health_head + "Content-Length: 1024\r\n\r\n" + kib},
        {"1 KiB in chunks", health_head + chunked_fields + half + half + "0\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection conn{server_->port()};
        ASSERT_TRUE(conn.send(c.request));
        conn.read_until("}");
        ASSERT_TRUE(conn.send(last_health));
        EXPECT_EQ(statuses_in(conn.read_to_end()), two_replies);
    }
}

// On the read path the handler's body is refused 400; on the drop path the reply
// has been written, and the connection ends instead of taking the next request.
TEST_F(DroppedBody, AChunkExtensionBeyondItsBoundIsRefusedWhetherTheBodyIsReadOrNot) {
    const std::string login = R"({"username":"admin","password":"Adm1nPass1"})";
    const std::string chunked_login =
        "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + chunked_fields;
    for (std::size_t size : {16'400u, 20'000u}) {
        SCOPED_TRACE(size);
        const auto extension = ";e=" + std::string(size - 3, 'x');
        const auto body = fmt::format("{:x}{}\r\n{}\r\n0\r\n\r\n", login.size(), extension, login);
        {
            RawConnection conn{server_->port()};
            ASSERT_TRUE(conn.send(chunked_login + body));
            EXPECT_EQ(status_line(conn.read_to_end()), "HTTP/1.1 400 Bad Request");
            EXPECT_TRUE(conn.closed());
        }
        RawConnection conn{server_->port()};
        ASSERT_TRUE(conn.send(health_head + chunked_fields + body + last_health));
        EXPECT_EQ(statuses_in(conn.read_to_end()), one_reply) << "the request after the body was answered";
        EXPECT_TRUE(conn.closed());
    }
}

// A body trickling in without end is dropped until the body time-out, then the
// connection is shut down (its lingering close follows).
TEST(DroppedBodyTime, ABodyNoHandlerReadsIsDroppedWithinTheBodyTimeOut) {
    TestServer server([](web::StartupConfig& config) { config.limits.body_timeout = 2s; });
    RawConnection conn{server.port()};
    ASSERT_TRUE(conn.send(health_head + chunked_fields));
    std::atomic<bool> ended = false;
    std::jthread trickler([&] {
        while (!ended && conn.send("1\r\nx\r\n")) std::this_thread::sleep_for(100ms);
    });
    EXPECT_EQ(status_line(conn.read_until("}")), "HTTP/1.1 200 OK");
    conn.read_to_end(60s);
    ended = true;
    EXPECT_TRUE(conn.closed()) << "the server still drops the body";
}

}  // namespace
}  // namespace quorvane::testing
