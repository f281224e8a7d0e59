// The memory a listener holds for its clients is bounded: large replies that
// clients read slowly reservation a shared budget, past which a large reply goes on in
// a file instead of piling up in memory (reply_files_http_test; the connection
// cap: connection_cap_http_test).
#include <gtest/gtest.h>

#include <thread>

#include "eventually.hpp"
#include "large_catalogue.hpp"
#include "raw_connection.hpp"
#include "support/test_server.hpp"
#include "whole_reply.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

// A reply of 64 KiB or more is large; 1 MiB of large replies may be in flight.
void small_reply_budget(web::StartupConfig& config) {
    config.single_user = true;
    config.limits.large_reply = 64 * 1024;
    config.limits.reply_budget = 1024 * 1024;
}

TEST(ReplyMemory, LargeRepliesBeyondTheBudgetGoOnInFilesWhileASlowReaderHoldsIt) {
    TestServer server(small_reply_budget);
    seed_large_catalogue(server);

    RawConnection slow{server.port(), 4096};
    slow.send(catalog_request);
    ASSERT_EQ(status_line(slow.read_until("\r\n", 60s)), "HTTP/1.1 200 OK");

    auto answered = server.get("/api/v1/catalog");
    EXPECT_EQ(answered.status, 200);
    EXPECT_TRUE(answered.body.ends_with("]}"));
    EXPECT_LE(server.reply_bytes_in_flight(), std::size_t{1} << 20) << "the replies held more than the budget";
    EXPECT_EQ(server.get("/api/v1/health").status, 200);

    slow.set_receive_buffer(4 * 1024 * 1024);
    auto whole = slow.read_until("]}", 60s);
    EXPECT_GT(whole.size(), 5'000'000u);
    EXPECT_TRUE(whole.ends_with("]}")) << whole.substr(whole.size() - 40);
    ASSERT_TRUE(eventually([&] { return server.reply_bytes_in_flight() == 0; })) << "the reply's room was never given back";
    ASSERT_TRUE(eventually([&] { return server.reply_files_open() == 0; })) << "a reply's file was never closed";
}

// The catalogue's reply, read whole on `conn` (which asked for it).
std::string whole_catalogue(RawConnection& conn) {
    const auto reply = conn.read_until("]}", 60s);
    conn.forget(reply.size());
    return reply;
}

// A reply's room goes back as soon as it is written whole: a client that reads a
// large reply to its last byte and asks again at once is answered, and so is
// another client, even while the first one's connection still waits for the
// rest of a body that no handler reads.
TEST(ReplyMemory, AReplysRoomIsGivenBackWhenItIsWrittenWhole) {
    TestServer server(small_reply_budget);
    seed_large_catalogue(server);

    RawConnection again{server.port()};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(again.send(catalog_request));
        const auto reply = whole_catalogue(again);
        EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
        EXPECT_TRUE(reply.ends_with("]}")) << reply.substr(0, 200);
    }

    RawConnection unfinished{server.port()};
    ASSERT_TRUE(unfinished.send("GET /api/v1/catalog HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n12345"));
    EXPECT_EQ(status_line(whole_catalogue(unfinished)), "HTTP/1.1 200 OK");
    ASSERT_TRUE(eventually([&] { return server.reply_bytes_in_flight() == 0; }, 10s))
        << "the reply's room is held until the rest of the body comes";
    EXPECT_EQ(server.get("/api/v1/catalog").status, 200);
    ASSERT_TRUE(unfinished.send("67890GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(status_line(unfinished.read_until("}")), "HTTP/1.1 200 OK");
}

// A reply holds more as it is built, never past half the budget: four lists that
// do not fit at once, read by clients that do not read, go on in files and are
// all answered whole, and the room in flight never passes the budget.
TEST(ReplyMemory, RepliesThatGrowPastTheRoomHoldNoMoreThanTheBudget) {
    TestServer server([](web::StartupConfig& config) {
        config.single_user = true;
        config.limits.large_reply = 64 * 1024;
        config.limits.reply_budget = 8u << 20;
    });
    // 4,000 items of some 1.5 KB each: a list of 6 MB.
    server.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
        "INSERT INTO catalog_items (company_id, id, description) "
        "SELECT 'default', printf('ART-%06d', i), 'Artikel ' || i || ': ' || hex(randomblob(700)) FROM n");
    const auto alone = server.get("/api/v1/catalog");
    ASSERT_EQ(alone.status, 200);
    ASSERT_GT(alone.body.size(), 6'000'000u);
    ASSERT_TRUE(eventually([&] { return server.reply_bytes_in_flight() == 0; }));

    std::vector<std::unique_ptr<RawConnection>> readers;
    for (int i = 0; i < 4; ++i) {
        readers.push_back(std::make_unique<RawConnection>(server.port(), 4096));
        ASSERT_TRUE(readers.back()->send(catalog_request));
    }
    int answered = 0;
    for (auto& reader : readers) {
        const auto status = status_line(reader->read_until("\r\n", 60s));
        if (status == "HTTP/1.1 200 OK") ++answered;
        else EXPECT_EQ(status, "HTTP/1.1 503 Service Unavailable");
    }
    EXPECT_EQ(answered, 4);
    EXPECT_LE(server.reply_bytes_in_flight(), std::size_t{8} << 20) << "the lists held more than the budget";

    for (auto& reader : readers) {
        reader->set_receive_buffer(4 * 1024 * 1024);
        const auto taken = take_reply(*reader);
        ASSERT_EQ(taken.fault, "");
        if (taken.status == "HTTP/1.1 200 OK")
            EXPECT_TRUE(taken.body == alone.body) << "a list answered other than whole";
        else
            EXPECT_EQ(taken.body, R"({"error_key":"error.server_busy"})");
    }
    EXPECT_TRUE(eventually([&] { return server.reply_bytes_in_flight() == 0; }));
}

}  // namespace
}  // namespace quorvane::testing
