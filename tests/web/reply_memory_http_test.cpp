// The memory a listener holds for its clients is bounded: large replies that
// clients read slowly claim a shared budget, past which a large reply is answered
// 503 instead of piling up in memory (the connection cap: connection_cap_http_test).
#include <gtest/gtest.h>

#include <thread>

#include "eventually.hpp"
#include "large_catalogue.hpp"
#include "raw_connection.hpp"
#include "support/log_capture.hpp"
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

TEST(ReplyMemory, LargeRepliesBeyondTheBudgetAre503UntilASlowReaderIsDone) {
    TestServer server(small_reply_budget);
    seed_large_catalogue(server);

    RawConnection slow{server.port(), 4096};
    slow.send(catalog_request);
    ASSERT_EQ(status_line(slow.read_until("\r\n", 60s)), "HTTP/1.1 200 OK");

    auto refused = server.get("/api/v1/catalog");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, R"({"error_key":"error.server_busy"})");
    EXPECT_EQ(refused.header("retry-after"), "1");
    // Small replies are not held back.
    EXPECT_EQ(server.get("/api/v1/health").status, 200);

    // Once the slow reader has its whole reply, the next large reply goes out.
    slow.set_receive_buffer(4 * 1024 * 1024);
    auto whole = slow.read_until("]}", 60s);
    EXPECT_GT(whole.size(), 5'000'000u);
    EXPECT_TRUE(whole.ends_with("]}")) << whole.substr(whole.size() - 40);
    ASSERT_TRUE(eventually([&] { return server.reply_bytes_in_flight() == 0; })) << "the reply's room was never given back";
    EXPECT_EQ(server.get("/api/v1/catalog").status, 200);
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

// A list that finds no room is refused from its estimate: its rows are never
// read and its text never written, so a refused client costs no memory.
TEST(ReplyMemory, AListRefusedForLackOfRoomIsNeverBuilt) {
    TestServer server(small_reply_budget);
    seed_large_catalogue(server);
    RawConnection slow{server.port(), 4096};
    slow.send(catalog_request);
    ASSERT_EQ(status_line(slow.read_until("\r\n", 60s)), "HTTP/1.1 200 OK");

    testing::LogCapture log;
    auto refused = server.get("/api/v1/catalog");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, R"({"error_key":"error.server_busy"})");
    const auto text = log.text();
    EXPECT_EQ(text.find("ORDER BY description"), std::string::npos) << "the refused list was read:\n" << text;
    EXPECT_NE(text.find("refused before it was built"), std::string::npos) << text;
}

// A reply that grows past its estimate holds more as it is built, never past the
// budget: of four lists that do not fit at once, one is answered whole and holds
// its room while its client does not read, the others are refused as they grow,
// and the room in flight never passes the budget.
TEST(ReplyMemory, RepliesThatGrowPastTheirEstimateHoldNoMoreThanTheBudget) {
    TestServer server([](web::StartupConfig& config) {
        config.single_user = true;
        config.limits.large_reply = 64 * 1024;
        config.limits.reply_budget = 8u << 20;
    });
    // 4,000 items of some 1.5 KB each, estimated at 200 bytes: a list of 6 MB.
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
    EXPECT_GE(answered, 1);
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
