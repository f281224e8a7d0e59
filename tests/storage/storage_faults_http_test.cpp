// The running server against faults of its database file from outside: another
// process holding the write lock, a read-only spell, the data directory moved away
// and back, and the rights of the files it creates.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "file_faults.hpp"
#include "storage/pool.hpp"
#include "support/log_capture.hpp"
#include "support/test_server.hpp"
#include "http/app_state.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void single_user(web::StartupConfig& config) { config.single_user = true; }

// A relation with an id of its own: one write transaction.
HttpResult create_relation(TestServer& server, const std::string& id) {
    return server.post_json("/api/v1/relations?company_id=faults",
                            fmt::format(R"({{"id":"{}","name":"Relatie {}"}})", id, id));
}

HttpResult list_relations(TestServer& server) { return server.get("/api/v1/relations?company_id=faults"); }

struct Timed {
    HttpResult reply;
    Clock::duration took;
};

std::future<Timed> create_async(TestServer& server, const std::string& id) {
    return std::async(std::launch::async, [&server, id] {
        auto sent = Clock::now();
        auto reply = create_relation(server, id);
        return Timed{std::move(reply), Clock::now() - sent};
    });
}

// Eight writes queued behind an outside lock used to take all five connections,
// and a read waited until the lock was gone.
TEST(StorageFaultsHttp, ReadsAnswerWhileAnotherProcessHoldsTheWriteLock) {
    TestServer server(single_user);
    ASSERT_EQ(create_relation(server, "R0").status, 200);
    OutsideWriter writer(server.db_path());
    auto locked = Clock::now();

    std::vector<std::future<Timed>> writes;
    for (int i = 1; i <= 8; ++i) writes.push_back(create_async(server, fmt::format("R{}", i)));
    std::this_thread::sleep_for(200ms);
    for (int i = 0; i < 3; ++i) {
        auto sent = Clock::now();
        auto read = list_relations(server);
        EXPECT_EQ(read.status, 200) << read.body;
        EXPECT_LT(Clock::now() - sent, 3s) << "a read waited for the outside write lock";
    }
    // Held for a while longer than the reads may take, then gone well within the
    // writes' busy timeout: they all go through.
    std::this_thread::sleep_until(locked + 4s);
    writer.release();
    for (auto& write : writes) {
        auto answer = write.get();
        EXPECT_EQ(answer.reply.status, 200) << answer.reply.body;
        EXPECT_LT(answer.took, 11s);
    }
    EXPECT_EQ(server.scalar("SELECT count(*) FROM relations WHERE company_id = 'faults'"), "9");
}

TEST(StorageFaultsHttp, WritesSucceedAgainOnceTheFileIsWritableAfterAReadOnlySpell) {
    WithoutFileOverride as_owner;
    TestServer server(single_user);
    ASSERT_EQ(::chmod(server.db_path().c_str(), 0444), 0);
    // Five requests at once: the pool opens four connections while the file is read-only.
    auto& pool = *server.state().pool;
    std::latch all(5);
    std::vector<std::future<storage::Result<void>>> held;
    for (int i = 0; i < 5; ++i)
        held.push_back(std::async(std::launch::async, [&] {
            return pool.run_sync([&](storage::Connection&) -> storage::Result<void> {
                all.arrive_and_wait();
                return {};
            });
        }));
    for (auto& h : held) ASSERT_TRUE(h.get());
    ASSERT_EQ(::chmod(server.db_path().c_str(), 0600), 0);

    int failed = 0;
    for (int i = 0; i < 20; ++i) {
        auto reply = create_relation(server, fmt::format("S{}", i));
        if (reply.status != 200) ++failed;
    }
    EXPECT_EQ(failed, 0) << "writes refused after the file was writable again";
}

TEST(StorageFaultsHttp, DataDirectoryMovedAwayRefusesWritesAndLogsUntilItIsBack) {
    LogCapture log;
    TestServer server(single_user);
    ASSERT_EQ(create_relation(server, "before").status, 200);
    auto dir = server.dir();
    auto away = dir.string() + "-away";
    std::filesystem::rename(dir, away);
    struct PutBack {
        std::filesystem::path from, to;
        ~PutBack() {
            std::error_code ignored;
            std::filesystem::rename(from, to, ignored);
        }
    } put_back{away, dir};

    // The file is looked at about once a second.
    auto moved = Clock::now();
    HttpResult refused;
    for (int i = 0; Clock::now() - moved < 3s; ++i) {
        refused = create_relation(server, fmt::format("lost{}", i));
        if (refused.status != 200) break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.body, R"({"error_key":"error.internal"})");
    EXPECT_EQ(create_relation(server, "refused").status, 500);
    EXPECT_EQ(list_relations(server).status, 500);
    EXPECT_NE(log.text().find(fmt::format("ERROR {}: the database file \"{}\" was removed", storage::pool_log_target,
                                          server.db_path().string())),
              std::string::npos)
        << log.text();
    // Each of the three 500s leaves one line with its route and the storage error's text.
    const auto lines_with = [text = log.text()](std::string_view part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            if (text.compare(at + part.size(), 1, "\n") != 0) ++n;
        return n;
    };
    EXPECT_EQ(lines_with("ERROR quorvane_api: POST /api/v1/relations answered 500: Storage error: "), 2u) << log.text();
    EXPECT_EQ(lines_with("ERROR quorvane_api: GET /api/v1/relations answered 500: Storage error: "), 1u) << log.text();

    std::filesystem::rename(away, dir);
    auto back = create_relation(server, "after");
    EXPECT_EQ(back.status, 200) << back.body;
    EXPECT_EQ(server.scalar("SELECT count(*) FROM relations WHERE company_id = 'faults' AND id IN ('before', 'after')"),
              "2");
    EXPECT_NE(log.text().find("is back; connections open on it again"), std::string::npos) << log.text();
}

TEST(StorageFaultsHttp, DatabaseFilesAreReadableByTheOwnerOnly) {
    ScopedUmask umask(022);
    TestServer server(single_user);
    ASSERT_EQ(create_relation(server, "R1").status, 200);
    for (const auto* suffix : {"", "-wal", "-shm"}) {
        auto path = server.db_path().string() + suffix;
        EXPECT_EQ(file_mode(path), 0600) << path;
    }
}

}  // namespace
}  // namespace quorvane::testing
