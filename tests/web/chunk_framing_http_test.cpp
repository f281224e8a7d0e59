// The framing of a chunked body is bounded: the parser keeps a chunk line or a
// trailer section in the connection's buffer until it is whole, so a line without
// an end is refused 400 once it passes 16 KiB, and a trailer section too large is
// refused 431, as a head too large is. Ordinary extensions and trailers are taken.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "eventually.hpp"
#include "raw_connection.hpp"
#include "support/log_capture.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

const std::string login_body = R"({"username":"admin","password":"Adm1nPass1"})";
const std::string chunked_login_head =
    "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
    "Transfer-Encoding: chunked\r\n\r\n";

// The resident memory of this process, which runs the server, in bytes.
std::size_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) * 1024;
    return 0;
}

std::string hex(std::size_t n) { return fmt::format("{:x}", n); }

class ChunkFraming : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new TestServer(); }
    static void TearDownTestSuite() { delete server_; }
    static TestServer* server_;
};
TestServer* ChunkFraming::server_ = nullptr;

TEST_F(ChunkFraming, AChunkLineWithoutEndIsRefusedOnceItPassesItsBound) {
    struct Case {
        const char* name;
        std::string start;  // the line's first bytes, then `filler` without end
        char filler;
        std::size_t mib;
    };
    const Case cases[] = {
        {"size digits, 1 MiB", "0", '0', 1},
        {"extension, 1 MiB", "2d;e=", 'x', 1},
        {"size digits, 100 MiB", "0", '0', 100},
        {"extension, 100 MiB", "2d;e=", 'x', 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = resident_bytes();
        RawConnection conn{server_->port()};
        ASSERT_TRUE(conn.send(chunked_login_head + c.start));
        const std::string mib(1 << 20, c.filler);
        std::jthread sender([&] { conn.send_repeated(mib, c.mib); });
        auto reply = conn.read_until("\r\n\r\n", 30s);
        EXPECT_EQ(status_line(reply), "HTTP/1.1 400 Bad Request");
        sender.join();
        const auto grown = resident_bytes() - std::min(before, resident_bytes());
        EXPECT_LT(grown, 20u << 20) << "the server kept the line";
        conn.read_to_end();
        EXPECT_TRUE(conn.closed());
    }
}

TEST_F(ChunkFraming, OrdinaryExtensionsAndTrailersAreTaken) {
    struct Case {
        const char* name;
        std::string extension;
        std::string trailers;
    };
    const Case cases[] = {
        {"an extension of 1 KiB", ";e=" + std::string(1024, 'x'), ""},
        {"a trailer field of 1 KiB", "", "X-Checksum: " + std::string(1024, 'a') + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection conn{server_->port()};
        conn.send(chunked_login_head + hex(login_body.size()) + c.extension + "\r\n" + login_body + "\r\n0\r\n" +
                  c.trailers + "\r\n");
        auto reply = conn.read_until("}");
        EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
        EXPECT_NE(reply.find("session_id"), std::string::npos) << reply;
    }
}

// A trailer section of `size` bytes: one field and its line end.
std::string trailer_section(std::size_t size) { return "X-Filler: " + std::string(size - 12, 'a') + "\r\n"; }

TEST_F(ChunkFraming, ATrailerSectionOf16KiBIsTakenAndOneByteMoreIs431) {
    struct Case {
        const char* name;
        std::size_t size;
        bool last_byte_later;  // the section's last byte comes once the server has read the rest
        bool taken;
    };
    const Case cases[] = {
        {"16 KiB at once", 16384, false, true},
        {"16 KiB and a byte at once", 16385, false, false},
        {"16 KiB, its last byte later", 16384, true, true},
        {"16 KiB and a byte, its last byte later", 16385, true, false},
    };
    struct Route {
        const char* name;
        std::string head;
        bool reads_body;
    };
    const Route routes[] = {
        {"a body the login reads", chunked_login_head, true},
        {"a body no handler reads", "GET /api/v1/health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
         false},
    };
    const std::string health = "GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n";
    for (const auto& route : routes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(route.name) + ", " + c.name);
            const auto request = route.head + hex(login_body.size()) + "\r\n" + login_body + "\r\n0\r\n" +
                                 trailer_section(c.size) + "\r\n";
            RawConnection conn{server_->port()};
            const auto before = server_->bytes_read();
            const auto first = c.last_byte_later ? request.size() - 1 : request.size();
            ASSERT_TRUE(conn.send(request.substr(0, first)));
            if (c.last_byte_later) {
                ASSERT_TRUE(eventually([&] { return server_->bytes_read() >= before + first; }));
                conn.send(request.substr(first));
            }
            if (route.reads_body) {
                const auto reply = conn.read_until("\r\n\r\n");
                EXPECT_EQ(status_line(reply),
                          c.taken ? "HTTP/1.1 200 OK" : "HTTP/1.1 431 Request Header Fields Too Large");
                continue;
            }
            // Answered before its body is dropped: only a section within the bound
            // leaves the connection to carry the next request.
            EXPECT_EQ(status_line(conn.read_until("}")), "HTTP/1.1 200 OK");
            conn.forget(conn.received().size());
            conn.send(health);
            const auto next = c.taken ? conn.read_until("}") : conn.read_to_end();
            EXPECT_EQ(status_line(next), c.taken ? "HTTP/1.1 200 OK" : "") << next;
            EXPECT_EQ(conn.closed(), !c.taken);
        }
    }
}

TEST_F(ChunkFraming, ATrailerSectionTooLargeIs431AndNoServerError) {
    LogCapture log;
    for (std::size_t size : {70'000u, 1'000'000u}) {
        SCOPED_TRACE(size);
        RawConnection conn{server_->port()};
        conn.send(chunked_login_head + hex(login_body.size()) + "\r\n" + login_body + "\r\n0\r\nX-Filler: " +
                  std::string(size, 'a') + "\r\n\r\n");
        auto reply = conn.read_to_end();
        EXPECT_EQ(status_line(reply), "HTTP/1.1 431 Request Header Fields Too Large");
        EXPECT_TRUE(conn.closed());
        EXPECT_FALSE(conn.reset());
    }
    EXPECT_EQ(log.text().find("ERROR"), std::string::npos) << log.text();
}

}  // namespace
}  // namespace quorvane::testing
