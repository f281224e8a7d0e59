// The listener and the router's fallback, through real HTTP.
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

// One server is started for the whole suite, and each test sends it requests, either through get
// and request or as raw bytes through raw. The tests share it through server_, which is set before
// the first of them and deleted after the last. Two small files go into the static directory to be
// served, while outside.txt goes into dir() instead, so that a path climbing out of the static
// root has something real to hit.
class ServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new TestServer();
        std::ofstream(server_->static_dir() / "index.html") << "<h1>home</h1>";
        std::ofstream(server_->static_dir() / "app.js") << "let x = 1;";
        std::ofstream(server_->dir() / "outside.txt") << "secret";
    }
    static void TearDownTestSuite() { delete server_; }
    static TestServer* server_;
};
TestServer* ServerTest::server_ = nullptr;

TEST_F(ServerTest, HealthAnswersStatusUptimeAndVersion) {
    auto res = server_->get("/api/v1/health");
    ASSERT_EQ(res.status, 200);
    // The uptime may be any run of digits, as it depends on the moment of asking. The rest, key
    // order included, must fit exactly, since regex_match covers the whole body.
    EXPECT_TRUE(std::regex_match(res.body, std::regex(R"(\{"status":"ok","uptime_secs":\d+,"version":"0\.2\.0"\})")))
        << res.body;
    EXPECT_EQ(res.header("content-type"), "application/json");
}

TEST_F(ServerTest, StaticFallback) {
    auto home = server_->get("/");
    EXPECT_EQ(home.status, 200);
    EXPECT_EQ(home.body, "<h1>home</h1>");
    auto missing = server_->get("/missing.css");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "");
    // Both ends of a byte range are inclusive, so 0-2 asks for three bytes: the "let" of "let x =
    // 1;".
    auto range = server_->get("/app.js", {{"range", "bytes=0-2"}});
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body, "let");
    EXPECT_EQ(server_->get("/api/v1/health/").status, 404);
    EXPECT_EQ(server_->get("/api/v1/Health").status, 404);
}

TEST_F(ServerTest, TraversalNeverLeavesTheRoot) {
    // Dots and slash are percent-encoded in turn, because a check made only on the undecoded path
    // would miss some of these forms.
    for (const char* path : {"/../outside.txt", "/%2e%2e/outside.txt", "/..%2foutside.txt", "/%2e%2e%2foutside.txt",
                             "/../etc/passwd", "/%2e%2e/%2e%2e/%2e%2e/etc/passwd"}) {
        auto res = server_->get(path);
        EXPECT_EQ(res.status, 404) << path;
        EXPECT_EQ(res.body, "") << path;
    }
}

TEST_F(ServerTest, KnownPathWithOtherMethodIs405) {
    EXPECT_EQ(server_->request(Method::post, "/api/v1/health").status, 405);
    auto head = server_->request(Method::head, "/api/v1/health");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
}

TEST_F(ServerTest, MalformedRequestGets400AndTheConnectionCloses) {
    auto reply = server_->raw("GARBAGE\x01 / HTTP/9.9\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 400")) << reply;
    // The server is still there.
    EXPECT_EQ(server_->get("/api/v1/health").status, 200);
}

TEST_F(ServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
    // Only the second request carries Connection: close; HTTP/1.1 keeps the connection open after
    // the first, so both status lines must turn up in one reply text.
    auto reply = server_->raw(
        "GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n"
        "GET /missing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(reply.find("HTTP/1.1 200"), std::string::npos);
    EXPECT_NE(reply.find("HTTP/1.1 404"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::testing
