// HTTP/1.1 as clients speak it, through a raw socket: bodies judged by the route
// that reads them (content type first, then size), bodies no route reads dropped
// as they arrive, `Expect: 100-continue`, absolute-form targets, oversized heads
// and the transfer codings this server does not take.
#include <gtest/gtest.h>

#include <string>

#include "raw_connection.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

// The largest body the login route takes, 2 MiB: a body of exactly this size is read and parsed,
// one byte more is answered 413.
constexpr std::size_t limit = 2'097'152;
const std::string too_large_text = "Failed to buffer the request body: length limit exceeded";

// One server serves the whole suite: it starts before the first test and is deleted after the
// last. Tests that speak raw bytes open their own connection for each case, so one that the server
// closes or leaves half-read cannot disturb the next.
class ProtocolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new TestServer(); }
    static void TearDownTestSuite() { delete server_; }
    static TestServer* server_;

    // Each field in `fields` must bring its own CRLF, because the CRLF added last is the blank
    // line that ends the head. Empty `fields` gives a complete head with Host alone.
    static std::string head(std::string_view request_line, std::string_view fields) {
        return std::string(request_line) + " HTTP/1.1\r\nHost: x\r\n" + std::string(fields) + "\r\n";
    }
};
TestServer* ProtocolTest::server_ = nullptr;

TEST_F(ProtocolTest, TheContentTypeIsJudgedBeforeTheBodySize) {
    struct Case {
        std::string content_type;
        std::size_t size;
        int status;
    };
    // The first body, 3,145,728 bytes of text/plain, breaks both rules, so 415 rather than 413
    // shows that the type is judged first. The other two differ by one byte and pin the edge of
    // the limit.
    const Case cases[] = {
        {"text/plain", 3 * limit / 2, 415},
        {"application/json", limit + 1, 413},
        {"application/json", limit, 400},  // within the limit: read, and refused as JSON
    };
    for (const auto& c : cases) {
        auto reply = server_->request(Method::post, "/api/v1/auth/login", std::string(c.size, 'x'),
                                      {{"content-type", c.content_type}});
        EXPECT_EQ(reply.status, c.status) << c.content_type << " " << c.size;
        if (c.status == 413) {
            EXPECT_EQ(reply.body, too_large_text);
        }
    }
}

TEST_F(ProtocolTest, AChunkedBodyOverTheLimitIs413) {
    RawConnection conn{server_->port()};
    std::string chunk(1 << 20, 'x');
    std::string request = head("POST /api/v1/auth/login", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n");
    // Chunk sizes are hexadecimal: 100000 is 1,048,576, the length of `chunk`, and the two must
    // change together. Two chunks reach the limit exactly and the third passes it; with no
    // Content-Length, the excess shows only as the chunks arrive.
    for (int i = 0; i < 3; ++i) request += "100000\r\n" + chunk + "\r\n";
    request += "0\r\n\r\n";
    conn.send(request);
    auto reply = conn.read_to_end();
    EXPECT_EQ(status_line(reply), "HTTP/1.1 413 Payload Too Large");
    EXPECT_TRUE(reply.ends_with(too_large_text));
}

// A body up to the limit, which a route could have read (one beyond it ends the
// connection after the reply: dropped_body_http_test.cpp).
TEST_F(ProtocolTest, ARouteThatReadsNoBodyAnswersAndTheConnectionGoesOn) {
    for (const char* line : {"GET /api/v1/health", "POST /api/v1/invoices/x/mark-paid"}) {
        RawConnection conn{server_->port()};
        std::string body(limit, 'x');
        // The second request follows the body's last byte directly, so it is understood only if
        // exactly the declared length was dropped. It alone asks for the close that lets
        // read_to_end return before its time-out.
        conn.send(head(line, "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") +
                  body + head("GET /api/v1/health", "Connection: close\r\n"));
        auto replies = conn.read_to_end();
        EXPECT_EQ(replies.find("413"), std::string::npos) << line;
        // The dropped body did not end the connection: the second request was answered too.
        auto second = replies.find("HTTP/1.1", 1);
        // Must be an ASSERT: substr with npos below would throw.
        ASSERT_NE(second, std::string::npos) << line << ": " << status_line(replies);
        EXPECT_EQ(status_line(replies.substr(second)), "HTTP/1.1 200 OK") << line;
    }
}

TEST_F(ProtocolTest, ExpectContinueIsAnsweredBeforeTheBody) {
    const std::string body = R"({"username":"admin","password":"Adm1nPass1"})";
    RawConnection conn{server_->port()};
    conn.send(head("POST /api/v1/auth/login", "Content-Type: application/json\r\nExpect: 100-continue\r\n"
                                              "Content-Length: " + std::to_string(body.size()) + "\r\n"));
    auto interim = conn.read_until("\r\n\r\n");
    // Compared whole, so that nothing of the final reply may come before the body is sent.
    ASSERT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    conn.send(body);
    auto reply = conn.read_until("}");
    // `reply` still begins with the interim response, since read_until returns everything received
    // so far; status_line would give the 100.
    EXPECT_NE(reply.find("HTTP/1.1 200 OK"), std::string::npos) << reply;
}

TEST_F(ProtocolTest, ExpectContinueGetsTheFinalStatusAtOnceWhenTheBodyIsNotWanted) {
    struct Case {
        const char* line;
        const char* content_type;
        const char* status;
    };
    // The declared 5,000,000 bytes are over the limit, yet neither case expects 413: the type
    // decides the first, and the second route reads no body.
    const Case cases[] = {
        {"POST /api/v1/auth/login", "text/plain", "HTTP/1.1 415 Unsupported Media Type"},
        {"GET /api/v1/health", "application/json", "HTTP/1.1 200 OK"},
    };
    for (const auto& c : cases) {
        RawConnection conn{server_->port()};
        conn.send(head(c.line, std::string("Content-Type: ") + c.content_type +
                                   "\r\nExpect: 100-continue\r\nContent-Length: 5000000\r\n"));
        // No body is sent: the reply comes anyway, and the connection closes, since
        // the client may or may not send the body it was not invited to send.
        auto reply = conn.read_to_end();
        EXPECT_EQ(status_line(reply), c.status) << c.line;
        EXPECT_EQ(reply.find("100 Continue"), std::string::npos) << c.line;
        // read_to_end also returns when its patience runs out; only closed() tells that the server
        // ended the connection.
        EXPECT_TRUE(conn.closed()) << c.line;
    }
}

TEST_F(ProtocolTest, AnAbsoluteFormTargetIsServed) {
    // The second target adds an upper-case scheme, a port and a query; in both, the host differs
    // from the Host field, which is x.
    for (const char* target : {"http://127.0.0.1/api/v1/health", "HTTP://localhost:8090/api/v1/health?x=1"}) {
        RawConnection conn{server_->port()};
        conn.send(head(std::string("GET ") + target, "Connection: close\r\n"));
        EXPECT_EQ(status_line(conn.read_to_end()), "HTTP/1.1 200 OK") << target;
    }
}

TEST_F(ProtocolTest, FramingThisServerDoesNotTakeIsRefusedAndTheConnectionCloses) {
    struct Case {
        const char* name;
        std::string request;
        const char* status;
    };
    // The last two cases give both framing fields, in either order, and expect 400 even where the
    // coding is gzip, which on its own gets 501. In "length and coding" the body is five bytes
    // long and also a complete chunked body, so both readings end at the same byte.
    const Case cases[] = {
        {"oversized head", head("GET /api/v1/health", "X-Filler: " + std::string(9000, 'a') + "\r\n"),
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"gzip then chunked",
         head("POST /api/v1/auth/login", "Content-Type: application/json\r\nTransfer-Encoding: gzip, chunked\r\n") +
             "0\r\n\r\n",
         "HTTP/1.1 501 Not Implemented"},
        {"gzip alone", head("POST /api/v1/auth/login", "Transfer-Encoding: gzip\r\n"), "HTTP/1.1 501 Not Implemented"},
        {"length and coding",
         head("POST /api/v1/auth/login", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"coding and length",
         head("POST /api/v1/auth/login", "Transfer-Encoding: gzip\r\nContent-Length: 5\r\n") + "abcde",
         "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases) {
        RawConnection conn{server_->port()};
        // A valid request follows each refused one; an answer to it would mean the server went on
        // reading after framing it had refused.
        conn.send(c.request + head("GET /api/v1/health", ""));
        auto reply = conn.read_to_end();
        EXPECT_EQ(status_line(reply), c.status) << c.name;
        // The search starts at 1 to pass over the refusal's own status line at 0.
        EXPECT_EQ(reply.find("HTTP/1.1", 1), std::string::npos) << c.name << ": the next request was served";
        EXPECT_TRUE(conn.closed()) << c.name;
    }
}

}  // namespace
}  // namespace quorvane::testing
