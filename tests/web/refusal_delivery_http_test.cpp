// A refusal of a request body reaches its client whole: it is written under the
// connection's write limit, not under the body's spent deadline, and the
// connection then goes on reading what the client still sends until the client
// closes, so that it ends with an orderly close and never with a reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "raw_connection.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

std::string login_head(std::size_t length) {
    return "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
}

TEST(RefusalDelivery, ABodyThatDoesNotArriveInTimeIsAnswered400) {
    TestServer server([](web::StartupConfig& config) { config.limits.body_timeout = 2s; });
    RawConnection conn{server.port()};
    conn.send(login_head(1000) + R"({"usernam)");  // 10 of the 1,000 bytes
    auto reply = conn.read_to_end(20s);
    EXPECT_EQ(status_line(reply), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(body_of(reply), "Failed to buffer the request body: the body did not arrive in time");
    EXPECT_TRUE(conn.closed());
    EXPECT_FALSE(conn.reset());
}

// The client sends for longer than the old drain of two seconds: 5 MiB at about
// 1.25 MiB a second, and only then reads.
TEST(RefusalDelivery, A413ReachesAClientThatIsStillSendingItsBody) {
    TestServer server;
    RawConnection conn{server.port()};
    constexpr std::size_t total = 5u << 20;
    ASSERT_TRUE(conn.send(login_head(total)));
    const std::string piece(64 * 1024, ' ');
    for (std::size_t sent = 0; sent < total; sent += piece.size()) {
        ASSERT_TRUE(conn.send(piece)) << "the server stopped taking the body after " << sent << " bytes";
        std::this_thread::sleep_for(50ms);
    }
    auto reply = conn.read_to_end(10s);
    EXPECT_EQ(status_line(reply), "HTTP/1.1 413 Payload Too Large");
    EXPECT_EQ(body_of(reply), "Failed to buffer the request body: length limit exceeded");
    EXPECT_TRUE(conn.closed());
    EXPECT_FALSE(conn.reset());
}

// A client that goes on sending after its refusal is drained no further than the
// rest of what it declared, and never more than 8 MiB in all (a head too large
// declares nothing); what the server read is its own count.
TEST(RefusalDelivery, TheDrainAfterARefusalReadsNoMoreThanItsBound) {
    constexpr std::uint64_t mib = 1 << 20;
    constexpr std::uint64_t one_read = 64 * 1024;  // what the server may have read with the head
    struct Case {
        const char* name;
        std::string head;
        std::uint64_t read_at_most;
    };
    const Case cases[] = {
        {"3 MiB declared to the login", login_head(3 * mib), 3 * mib + one_read},
        {"a head too large", "GET /api/v1/health HTTP/1.1\r\nHost: x\r\nX-Filler: ", 8 * mib + one_read},
    };
    TestServer server;
    const std::string piece(mib, 'a');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = server.bytes_read();
        RawConnection conn{server.port()};
        ASSERT_TRUE(conn.send(c.head));
        std::jthread sender([&] { conn.send_repeated(piece, 50); });
        conn.read_to_end(20s);
        EXPECT_TRUE(conn.closed()) << "the server still drains";
        sender.join();
        EXPECT_LE(server.bytes_read() - before, c.read_at_most);
    }
}

}  // namespace
}  // namespace quorvane::testing
