// A large reply that the replies' budget has no room for goes on in a file of
// the server's own and is sent from there whole; only a reply that passes the
// files' bound is refused, and no file outlives its reply on any way out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/ascii_case.hpp"
#include "common/text_room.hpp"
#include "eventually.hpp"
#include "large_catalogue.hpp"
#include "raw_connection.hpp"
#include "router_server.hpp"
#include "support/log_capture.hpp"
#include "support/test_server.hpp"
#include "support/text_lines.hpp"
#include "whole_reply.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

// Replies of 64 KiB or more are large; 1 MiB of them may be held in memory, so
// that the 6 MB catalogue goes on in a file.
auto small_budget(std::uint64_t file_bound = std::uint64_t{1} << 30) {
    return [file_bound](web::StartupConfig& config) {
        config.single_user = true;
        config.limits.large_reply = 64 * 1024;
        config.limits.reply_budget = 1024 * 1024;
        config.limits.reply_file_bound = file_bound;
    };
}

// Descriptors of this process open on a removed file in `dir`: reply files
// (the database's own files there are never removed while open).
std::size_t removed_files_open_in(const std::filesystem::path& dir) {
    std::size_t open = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (!ec && target.starts_with(dir.string()) && target.ends_with(" (deleted)")) ++open;
    }
    return open;
}

// Entries of `dir` that are neither the database's files nor the test's own.
std::size_t stray_entries_in(const std::filesystem::path& dir) {
    std::size_t stray = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const auto name = entry.path().filename().string();
        if (!name.starts_with("quorvane.db") && name != "static" && name != "zolv" && name != "secret.key") ++stray;
    }
    return stray;
}

void expect_no_reply_file_left(const TestServer& server) {
    EXPECT_TRUE(eventually([&] { return server.reply_files_open() == 0; }, 30s)) << "a reply file is still open";
    EXPECT_EQ(server.reply_file_bytes(), 0u);
    EXPECT_EQ(removed_files_open_in(server.dir()), 0u) << "a descriptor of a reply file stays open";
    EXPECT_EQ(stray_entries_in(server.dir()), 0u) << "a file stays in the directory";
}

TEST(ReplyFiles, AListLargerThanTheBudgetIsAnsweredWholeFromItsFile) {
    TestServer in_memory([](web::StartupConfig& config) { config.single_user = true; });
    TestServer spilling(small_budget());
    seed_large_catalogue(in_memory);
    seed_large_catalogue(spilling);

    // The file (the smaller) first, so that the list's file is the largest yet.
    for (const std::string target : {"/api/v1/catalog/export.csv", "/api/v1/catalog"}) {
        SCOPED_TRACE(target);
        const auto built = in_memory.get(target);
        ASSERT_EQ(built.status, 200);
        ASSERT_GT(built.body.size(), 1'000'000u);
        EXPECT_EQ(in_memory.reply_file_peak(), 0u) << "a reply within the budget went to a file";

        const auto peak_before = spilling.reply_file_peak();
        const auto spilled = spilling.get(target);
        ASSERT_EQ(spilled.status, 200) << spilled.body.substr(0, 200);
        EXPECT_GT(spilling.reply_file_peak(), peak_before) << "the reply never went to a file";
        EXPECT_TRUE(spilled.body == built.body) << "the file's reply differs from the one built in memory ("
                                                << spilled.body.size() << " bytes, not " << built.body.size() << ")";
        EXPECT_EQ(spilled.header("content-type"), built.header("content-type"));
        EXPECT_EQ(spilled.header("content-disposition"), built.header("content-disposition"));
        // HEAD gets the length alone: the next reply on the connection follows its head.
        RawConnection head{spilling.port()};
        ASSERT_TRUE(head.send("HEAD " + target + " HTTP/1.1\r\nHost: x\r\n\r\n" +
                              "GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n"));
        const auto both = head.read_until("\"status\"", 60s);
        const auto head_end = both.find("\r\n\r\n");
        ASSERT_NE(head_end, std::string::npos) << both.substr(0, 300);
        EXPECT_NE(ascii_lower(both.substr(0, head_end)).find("content-length: " + std::to_string(built.body.size())),
                  std::string::npos)
            << both.substr(0, head_end);
        EXPECT_EQ(status_line(both.substr(head_end + 4)), "HTTP/1.1 200 OK") << "HEAD was sent the file";
        EXPECT_TRUE(eventually([&] { return spilling.reply_bytes_in_flight() == 0; }));
        expect_no_reply_file_left(spilling);
    }
    // The connection goes on after a reply sent from a file.
    RawConnection again{spilling.port()};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(again.send(catalog_request));
        const auto taken = take_reply(again);
        ASSERT_EQ(taken.fault, "");
        EXPECT_EQ(taken.status, "HTTP/1.1 200 OK");
        again.forget(again.received().size());
    }
}

// A reply refused by the files' bound: with no room for files at all, with a
// bound far below the list, and with one whose half (the most one reply may
// take) is below the list while the whole bound is not.
TEST(ReplyFiles, AListPastTheFilesBoundIsBusyAndLeavesNoFile) {
    const struct {
        const char* name;
        std::uint64_t bound;
    } cases[] = {
        {"no files", 0},
        {"a bound far below the list", 512 * 1024},
        {"the list is past half the bound", 8u << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server(small_budget(c.bound));
        seed_large_catalogue(server);
        const auto refused = server.get("/api/v1/catalog");
        EXPECT_EQ(refused.status, 503);
        EXPECT_EQ(refused.body, R"({"error_key":"error.server_busy"})");
        EXPECT_EQ(refused.header("retry-after"), "1");
        EXPECT_LE(server.reply_file_peak(), c.bound / 2);
        expect_no_reply_file_left(server);
        EXPECT_EQ(server.get("/api/v1/catalog?search=number%2012345").status, 200) << "a small list is held back";
    }
}

// A reply whose last bytes pass the bound of one reply's file: the list's
// closing "]}" and the last rows of the export are written in the text's last
// flush, when it is finished. Each is answered 503 and its file is gone, never
// 200 with less than the whole; with room for its last byte it is whole.
TEST(ReplyFiles, AReplyPastTheBoundInItsLastBytesIsBusyNeverAShortSuccess) {
    std::map<std::string, std::size_t> whole_size;
    {
        TestServer measured(small_budget());
        seed_large_catalogue(measured);
        for (const std::string target : {"/api/v1/catalog", "/api/v1/catalog/export.csv"})
            whole_size[target] = measured.get(target).body.size();
    }
    const struct {
        const char* name;
        std::uint64_t past;  // how many of its last bytes one reply's file has no room for
    } cases[] = {
        {"its last byte", 1},
        {"its last 1,000 bytes", 1000},
        {"none: the reply fits to the byte", 0},
    };
    for (const auto& [target, size] : whole_size) {
        for (const auto& c : cases) {
            SCOPED_TRACE(target + ", past the bound: " + c.name);
            ASSERT_GT(size, 1'000'000u);
            // One reply's file takes at most half of the bound.
            TestServer server(small_budget(2 * (size - c.past)));
            seed_large_catalogue(server);
            const auto reply = server.get(target);
            if (c.past == 0) {
                EXPECT_EQ(reply.status, 200);
                EXPECT_EQ(reply.body.size(), size);
            } else {
                EXPECT_EQ(reply.status, 503) << reply.body.size() << " bytes of " << size;
                EXPECT_EQ(reply.body, R"({"error_key":"error.server_busy"})");
                EXPECT_EQ(reply.header("retry-after"), "1");
                EXPECT_EQ(reply.header("content-disposition"), "");
            }
            expect_no_reply_file_left(server);
        }
    }
}

boost::asio::awaitable<http::Reply> empty_success(const http::AppState&, http::Request&) {
    co_return http::text_reply(http::status::ok, "");
}

// A handler that answers 200 with an empty body after the reply room refused its
// text, as one would that dropped the refusal (the large replies' types keep it
// out of every route): that is never sent, the listener answers 503 for it.
TEST(ReplyFiles, ASuccessWithoutTheTextItsRoomRefusedIsAnsweredBusy) {
    const auto dir = make_temp_dir();
    const struct {
        const char* name;
        std::shared_ptr<http::ReplyFiles> files;
    } cases[] = {
        {"no file to go on in", nullptr},
        {"its file refused it", std::make_shared<http::ReplyFiles>(dir, 256 * 1024)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http::Router router;
        router.get("/short", http::Caller::none,
                   [](const http::AppState&, http::Request& request) -> boost::asio::awaitable<http::Reply> {
                       TextRoom text({}, {}, 0, request.reply_room);
                       const std::string item(1024, 'x');
                       while (text.add(item)) {
                       }
                       co_return http::text_reply(http::status::ok, "");
                   });
        router.get("/empty", http::Caller::none, empty_success);
        web::ServerLimits limits;
        limits.large_reply = 4 * 1024;
        limits.reply_budget = 64 * 1024;
        RouterServer server{std::move(router), {.limits = limits, .reply_files = c.files}};
        KeptAliveClient connection{server.port()};
        LogCapture log;
        const auto refused = connection.send(http::verb::get, "/short");
        EXPECT_EQ(refused.status, 503);
        EXPECT_EQ(refused.body, R"({"error_key":"error.server_busy"})");
        EXPECT_EQ(refused.header("retry-after"), "1");
        EXPECT_EQ(lines_with(log.text(), "GET /short answered 200 without the text its reply room refused").size(), 1u)
            << log.text();
        EXPECT_EQ(connection.send(http::verb::get, "/empty").status, 200) << "an empty success of its own";
        if (c.files) {
            EXPECT_EQ(c.files->open_files(), 0u);
        }
    }
    std::filesystem::remove_all(dir);
}

// A client that stops reading in the middle of a reply sent from its file: the
// write time-out ends the connection, and the file goes with it.
TEST(ReplyFiles, AClientThatStopsReadingLeavesNoFileOnceItsWriteTimesOut) {
    TestServer server([](web::StartupConfig& config) {
        small_budget()(config);
        config.limits.write_timeout = 1s;
    });
    seed_large_catalogue(server);
    RawConnection stalled{server.port(), 4096};
    ASSERT_TRUE(stalled.send(catalog_request));
    ASSERT_EQ(status_line(stalled.read_until("\r\n", 60s)), "HTTP/1.1 200 OK");
    EXPECT_EQ(server.reply_files_open(), 1u) << "the reply is not sent from a file";
    expect_no_reply_file_left(server);
    EXPECT_EQ(server.get("/api/v1/catalog").status, 200);
    expect_no_reply_file_left(server);
}

}  // namespace
}  // namespace quorvane::testing
