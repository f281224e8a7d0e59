// The running server's write-ahead log ("-wal") under writes beside reads: SQLite
// starts the log again from its beginning only at a moment when no reader uses it,
// so while reads overlap without a gap it grew without end; the writer restarts it
// once it passes its bound, after the long reads then running have ended, without
// waiting for them. A reader held open by another program keeps it from that: one
// WARN, and the writes go on.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "drafts.hpp"
#include "file_faults.hpp"
#include "http/app_state.hpp"
#include "storage/pool.hpp"
#include "support/eventually.hpp"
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

// What the clients of a test ran into, each client's list of its own.
class Failures {
public:
    explicit Failures(int clients) : of_client_(clients) {}
    void add(int client, std::string failure) { of_client_[client].push_back(std::move(failure)); }
    // Fails the test with each, once every client has ended.
    void report() const {
        for (const auto& failures : of_client_)
            for (const auto& failure : failures) ADD_FAILURE() << failure;
    }

private:
    std::vector<std::vector<std::string>> of_client_;
};

// Invoices made by several writers through the API until they are told to stop,
// each counted as it is answered; readers inside the pool can wait for that count.
class Writers {
public:
    Writers(TestServer& server, int writers, int most_each, Failures& failures) {
        for (int w = 0; w < writers; ++w)
            threads_.emplace_back([&, w, most_each] {
                for (int i = 0; i < most_each && writing(); ++i) {
                    if (auto failed = make_invoice(server, std::string(company)); !failed.empty())
                        failures.add(w, failed);
                    note_largest(largest_, wal_size(server));
                    {
                        std::lock_guard lock(mutex_);
                        ++written_;
                    }
                    progress_.notify_all();
                }
                std::lock_guard lock(mutex_);
                ++done_;
            });
    }
    ~Writers() { stop(); }

    // Tells them to stop, and waits until they have.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        progress_.notify_all();
        for (auto& thread : threads_)
            if (thread.joinable()) thread.join();
    }
    bool writing() {
        std::lock_guard lock(mutex_);
        return !stopping_;
    }
    // Whether every writer has made all it was to make.
    bool done() {
        std::lock_guard lock(mutex_);
        return done_ == threads_.size();
    }
    int written() {
        std::lock_guard lock(mutex_);
        return written_;
    }
    // Waits until `more` invoices have been answered after the first `since`, or
    // they are told to stop.
    void wait_for(int since, int more) {
        std::unique_lock lock(mutex_);
        progress_.wait(lock, [&] { return stopping_ || written_ >= since + more; });
    }
    std::uint64_t largest_log() const { return largest_.load(); }

private:
    std::mutex mutex_;
    std::condition_variable progress_;
    bool stopping_ = false;
    int written_ = 0;
    std::size_t done_ = 0;
    std::atomic<std::uint64_t> largest_ = 0;
    std::vector<std::thread> threads_;
};

constexpr std::string_view restarted = "restarted the write-ahead log at";

// Lets the clients run until the log has been restarted `restarts` times since
// `before` restarts (or the writers have made all they were to make), then stops
// them, and holds the log to that without a WARN.
void until_restarted(const LogCapture& log, int before, int restarts, Writers& writes,
                            std::vector<std::thread>& clients) {
    EXPECT_TRUE(eventually([&] { return times_in(log.text(), restarted) >= before + restarts || writes.done(); },
                           600s));
    writes.stop();
    for (auto& client : clients) client.join();
    const auto text = log.text();
    EXPECT_GE(times_in(text, restarted), before + restarts) << "the log was not restarted as often";
    EXPECT_EQ(times_in(text, "WARN sqlite_pool"), 0) << "a restart waited its whole time";
}

// Long lists of another company read back to back while the writes take the log
// past its bound again and again: each list is answered whole, every write is
// kept, the log is restarted each time the long reads running have ended, and it
// is within its bound once the load has ended.
TEST(WalBoundHttp, LongListsLoopingBesideWritesAreAnsweredWholeAndTheLogIsRestarted) {
    constexpr std::uint64_t bound = 1u << 20;
    constexpr int writers = 4;
    constexpr int readers = 4;
    constexpr int restarts = 3;
    LogCapture log;
    // The restart waits for short reads alone; the wait is far above them.
    TestServer server(log_bound(bound, 30s));
    // Lists of 2,000 documents, each a long read, read by four clients two at a
    // time in the long reads' seats: at any moment one is reading.
    seed_drafts(server, "large", 2000);
    seed_customer(server, std::string(company));
    const auto restarts_before = times_in(log.text(), restarted);

    Failures failures(writers + readers);
    Writers writes(server, writers, 500, failures);
    std::vector<std::thread> clients;
    for (int r = 0; r < readers; ++r)
        clients.emplace_back([&, r] {
            while (writes.writing() && !writes.done()) {
                const auto read = server.get("/api/v1/invoices?company_id=large");
                if (read.status != 200)
                    failures.add(writers + r, fmt::format("list: {} {}", read.status, read.body.substr(0, 200)));
                else if (const auto items = read.json().at("items").size(); items != 2000)
                    failures.add(writers + r, fmt::format("list of {} documents, not 2000", items));
            }
        });
    until_restarted(log, restarts_before, restarts, writes, clients);
    failures.report();
    // The last long reads' end restarts the log, whether or not a write comes.
    EXPECT_TRUE(eventually([&] { return wal_size(server) <= bound; }, 60s)) << wal_size(server) << " bytes";
    EXPECT_EQ(server.scalar("SELECT count(*) FROM invoices WHERE company_id = ?1 AND number IS NOT NULL",
                            {std::string(company)}),
              std::to_string(writes.written()));
    EXPECT_EQ(server.scalar("PRAGMA integrity_check"), "ok");
}

// Long reads that last until the writes beside them have gone on: each, once it
// holds its snapshot, ends only when `writes_each` more invoices have been
// answered. They loop in the pool's seats while the writes take the log past its
// bound again and again. A restart that waited for one of them would wait for
// writes that wait for it; so every write is answered while they hold the log,
// the log is restarted once those seated have ended, and it grows past its bound
// only by the writes one of them waits for (and those of a turn in flight).
TEST(WalBoundHttp, WritesGoOnWhileLongReadsHoldTheLogPastItsBound) {
    constexpr std::uint64_t bound = 2u << 20;
    constexpr int writers = 4;
    constexpr int long_readers = 2;
    constexpr int writes_each = 4;
    constexpr int restarts = 3;
    LogCapture log;
    // A restart that waited for a long read would wait this long and fail.
    TestServer server(log_bound(bound, 10s));
    seed_drafts(server, "large", 1000);
    seed_customer(server, std::string(company));
    seed_customer(server, "small");
    const auto restarts_before = times_in(log.text(), restarted);

    Failures failures(writers + long_readers + 1);
    Writers writes(server, writers, 500, failures);
    std::atomic<int> long_reads = 0;
    std::vector<std::thread> clients;
    for (int r = 0; r < long_readers; ++r)
        clients.emplace_back([&, r] {
            auto& pool = *server.state().pool;
            while (writes.writing()) {
                auto held = [&](storage::Connection& conn) -> storage::Result<void> {
                    return conn.in_read_snapshot([&]() -> storage::Result<void> {
                        auto counted = conn.fetch_one("SELECT count(*) FROM invoices WHERE company_id = 'large'");
                        if (!counted) return std::unexpected(counted.error());
                        if (counted->integer(0) != 1000)
                            failures.add(writers + r, fmt::format("{} documents read", counted->integer(0)));
                        writes.wait_for(writes.written(), writes_each);
                        return {};
                    });
                };
                if (auto read = run_async(pool.bulk_read("large", held)); !read)
                    failures.add(writers + r, "long read: " + read.error().message);
                ++long_reads;
            }
        });
    // Short reads beside them, never held back.
    clients.emplace_back([&] {
        while (writes.writing())
            if (auto read = server.get("/api/v1/relations?company_id=small"); read.status != 200)
                failures.add(writers + long_readers, fmt::format("short list: {} {}", read.status, read.body));
    });
    until_restarted(log, restarts_before, restarts, writes, clients);
    failures.report();
    EXPECT_GT(long_reads.load(), restarts) << "the long reads did not loop";
    // Past the bound by the writes of one long read and those in flight: about a
    // dozen documents, each under 64 KiB.
    EXPECT_LT(writes.largest_log(), 2 * bound) << "the log grew to " << writes.largest_log() << " bytes";
    EXPECT_EQ(server.scalar("SELECT count(*) FROM invoices WHERE company_id = ?1 AND number IS NOT NULL",
                            {std::string(company)}),
              std::to_string(writes.written()));
}

// A short read of the server's own (not one of the long reads the pool holds back)
// that began before the restart holds it up; reads that begin meanwhile are
// answered, and the write that waits for the restart is answered once the old
// read has ended.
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
// a try at every turn, and the long reads held back for the try go on after it;
// once that read has ended, a later turn restarts the log.
TEST(WalBoundHttp, AReadOutsideTheServerThatLastsGivesOneWarningAndTheWritesGoOn) {
    constexpr std::uint64_t bound = 256u << 10;
    constexpr int held_writes = 150;
    LogCapture log;
    TestServer server(log_bound(bound, 100ms));
    seed_customer(server, std::string(company));
    seed_drafts(server, "large", 1000);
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
    const auto long_list = server.get("/api/v1/invoices?company_id=large");
    EXPECT_EQ(long_list.status, 200) << long_list.body.substr(0, 200);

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
