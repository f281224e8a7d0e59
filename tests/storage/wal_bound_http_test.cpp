// The running server's write-ahead log ("-wal") under writes beside reads: SQLite
// starts the log again from its beginning only at a moment when no reader uses it,
// so while reads overlap without a gap it grew without end; the writer restarts it
// once it passes its bound. A reader held open by another program keeps it from
// that: one WARN, and the writes go on.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "drafts.hpp"
#include "file_faults.hpp"
#include "http/app_state.hpp"
#include "storage/pool.hpp"
#include "support/log_capture.hpp"
#include "support/run_async.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view company = "wal";

// A server whose writer restarts the log past `bound` bytes, waiting up to `wait`
// for its readers.
std::function<void(web::StartupConfig&)> log_bound(std::uint64_t bound, std::chrono::milliseconds wait) {
    return [=](web::StartupConfig& config) {
        config.single_user = true;
        config.pool_wal_bound = bound;
        config.pool_wal_restart_wait = wait;
    };
}

std::uint64_t wal_size(const TestServer& server) {
    std::error_code missing;
    auto size = std::filesystem::file_size(server.db_path().string() + "-wal", missing);
    return missing ? 0 : size;
}

// How many times `part` stands in `text`.
int times_in(const std::string& text, std::string_view part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

std::string list_path() { return fmt::format("/api/v1/invoices?company_id={}", company); }

// Raises `largest` to `seen` if it is larger.
void note_largest(std::atomic<std::uint64_t>& largest, std::uint64_t seen) {
    auto now = largest.load();
    while (seen > now && !largest.compare_exchange_weak(now, seen)) {
    }
}

TEST(WalBoundHttp, WritesBesideReadsThatOverlapWithoutAGapKeepTheLogWithinItsBound) {
    constexpr std::uint64_t bound = 1u << 20;
    constexpr int writers = 4;
    constexpr int documents_each = 100;
    constexpr int readers = 4;
    LogCapture log;
    // The restart waits for the reads that began before it, each a list of 2,000
    // documents; the wait is far above the longest of them even in a slow build.
    TestServer server(log_bound(bound, 30s));
    // Lists of 2,000 documents read back to back by four clients, two at a time in
    // the bulk reads' turns: at any moment one is reading.
    seed_drafts(server, std::string(company), 2000);

    std::atomic<std::uint64_t> largest = 0;
    std::atomic<int> writing = writers;
    std::vector<std::vector<std::string>> failures(writers + readers);
    std::vector<std::thread> clients;
    for (int w = 0; w < writers; ++w)
        clients.emplace_back([&, w] {
            for (int i = 0; i < documents_each; ++i) {
                if (auto failed = make_invoice(server, std::string(company)); !failed.empty())
                    failures[w].push_back(failed);
                note_largest(largest, wal_size(server));
            }
            --writing;
        });
    for (int r = 0; r < readers; ++r)
        clients.emplace_back([&, r] {
            while (writing > 0) {
                if (auto read = server.get(list_path()); read.status != 200)
                    failures[writers + r].push_back(fmt::format("list: {} {}", read.status, read.body));
                note_largest(largest, wal_size(server));
            }
        });
    for (auto& client : clients) client.join();

    for (const auto& of_client : failures)
        for (const auto& failure : of_client) ADD_FAILURE() << failure;
    // Past the bound by at most the writes of one turn: four documents at most.
    EXPECT_LT(largest.load(), 2 * bound) << "the log grew to " << largest.load() << " bytes";
    EXPECT_LE(wal_size(server), bound);
    const auto text = log.text();
    EXPECT_GE(times_in(text, "restarted the write-ahead log at"), 1) << "the log never passed its bound";
    EXPECT_EQ(times_in(text, "WARN sqlite_pool"), 0) << text;
    EXPECT_EQ(server.scalar("SELECT count(*) FROM invoices WHERE company_id = ?1 AND number IS NOT NULL",
                            {std::string(company)}),
              std::to_string(writers * documents_each));
    EXPECT_EQ(server.scalar("PRAGMA integrity_check"), "ok");
}

// A read of the server's own that began before the restart holds it up; reads that
// begin meanwhile are answered, and the write that waits for the restart is
// answered once the old read has ended.
TEST(WalBoundHttp, TheRestartWaitsForAnOlderReadWhileNewReadsAreAnswered) {
    constexpr std::uint64_t bound = 256u << 10;
    LogCapture log;
    TestServer server(log_bound(bound, 8s));
    seed_drafts(server, std::string(company), 10);
    ASSERT_EQ(make_invoice(server, std::string(company)), "");

    std::promise<void> reading;
    std::promise<void> release;
    auto gate = release.get_future().share();
    auto held = std::async(std::launch::async, [&] {
        return run_async(server.state().pool->read([&](storage::Connection& conn) -> storage::Result<void> {
            return conn.in_read_snapshot([&]() -> storage::Result<void> {
                auto counted = conn.fetch_one("SELECT count(*) FROM invoices");
                if (!counted) return std::unexpected(counted.error());
                reading.set_value();
                gate.wait();
                return {};
            });
        }));
    });
    reading.get_future().wait();
    // The file of a new server holds the migrations' writes: its first turn has
    // restarted the log already.
    const auto restarts_before = times_in(log.text(), "restarted the write-ahead log at");

    // Drafts created, one write each, until a turn leaves the log past its bound:
    // the restart then waits for the held read, and the next write for the restart.
    for (int i = 0; i < 500 && wal_size(server) <= bound; ++i) ASSERT_NE(create_draft(server, std::string(company)), "");
    ASSERT_GT(wal_size(server), bound);
    auto waiting = std::async(std::launch::async, [&] { return make_invoice(server, std::string(company)); });
    for (int i = 0; i < 3; ++i) EXPECT_EQ(server.get(list_path()).status, 200);

    release.set_value();
    EXPECT_TRUE(held.get());
    EXPECT_EQ(waiting.get(), "");
    EXPECT_LE(wal_size(server), bound);
    const auto text = log.text();
    EXPECT_EQ(times_in(text, "restarted the write-ahead log at"), restarts_before + 1) << text;
    EXPECT_EQ(times_in(text, "WARN sqlite_pool"), 0) << text;
}

// Another program's read that lasts (a backup tool reading the file) keeps the log
// from being restarted: the writes go on, each answered, with one WARN and without
// a try at every turn; once it has ended, a later turn restarts the log.
TEST(WalBoundHttp, AReadOutsideTheServerThatLastsGivesOneWarningAndTheWritesGoOn) {
    constexpr std::uint64_t bound = 256u << 10;
    constexpr int held_writes = 150;
    LogCapture log;
    TestServer server(log_bound(bound, 100ms));
    seed_customer(server, std::string(company));
    OutsideReader reader(server.db_path());

    for (int i = 0; i < held_writes; ++i) ASSERT_EQ(make_invoice(server, std::string(company)), "");
    const auto held_size = wal_size(server);
    EXPECT_GT(held_size, 4 * bound) << "the log did not outgrow its bound while the read lasted";
    auto text = log.text();
    EXPECT_EQ(times_in(text, "WARN sqlite_pool: the write-ahead log"), 1) << text;
    EXPECT_NE(text.find("could not be restarted: a read has used it for more than 100 ms"), std::string::npos)
        << text;
    // Tried again each time the log doubled, not at each of the 300 turns.
    EXPECT_LE(times_in(text, "still could not be restarted"), 8) << text;

    reader.release();
    int more = 0;
    while (more < 1000 && wal_size(server) > bound) {
        ASSERT_EQ(make_invoice(server, std::string(company)), "");
        ++more;
    }
    EXPECT_LE(wal_size(server), bound) << "still " << wal_size(server) << " bytes after " << more << " more writes";
    text = log.text();
    EXPECT_EQ(times_in(text, "is restarted again"), 1) << text;
    EXPECT_EQ(times_in(text, "WARN "), 1) << text;
    EXPECT_EQ(server.scalar("SELECT count(*) FROM invoices WHERE company_id = ?1 AND number IS NOT NULL",
                            {std::string(company)}),
              std::to_string(held_writes + more));
    EXPECT_EQ(server.scalar("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace quorvane::testing
