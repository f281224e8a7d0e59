// kill -9 of a process in the middle of grouped writes: every write that the pool
// answered as done is in the file afterwards.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "storage/pool.hpp"

namespace quorvane::storage {
namespace {

using namespace std::chrono_literals;

constexpr int writer_threads = 16;

std::string pool_url(const std::filesystem::path& file) { return "sqlite:" + file.string() + "?mode=rwc"; }

// The child: writers insert rows as fast as the pool takes them and write the id of
// each one answered as done to `acks`, until killed (or after 60 s at most).
[[noreturn]] void write_until_killed(const std::filesystem::path& file, int acks) {
    auto pool = Pool::open(pool_url(file));
    if (!pool) std::_Exit(2);
    std::vector<std::thread> writers;
    const auto end = std::chrono::steady_clock::now() + 60s;
    for (int w = 0; w < writer_threads; ++w)
        writers.emplace_back([&, w] {
            for (std::int64_t n = 0; std::chrono::steady_clock::now() < end; ++n) {
                const std::int64_t id = w * 1'000'000 + n;
                auto done = (*pool)->transaction_sync(
                    [id](Connection& c) { return c.execute("INSERT INTO acked (id) VALUES (?1)", {id}); });
                if (!done) continue;
                auto line = fmt::format("{}\n", id);
                if (::write(acks, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::_Exit(3);
            }
        });
    for (auto& writer : writers) writer.join();
    std::_Exit(0);
}

// Reads what is in `fd` within `wait`; false at the end of the stream.
bool read_some(int fd, std::string& into, std::chrono::milliseconds wait) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return true;
    char buffer[4096];
    auto got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
}

std::set<std::int64_t> ids_in(const std::string& lines) {
    std::set<std::int64_t> ids;
    std::size_t start = 0;
    for (auto end = lines.find('\n'); end != std::string::npos; start = end + 1, end = lines.find('\n', start))
        ids.insert(std::stoll(lines.substr(start, end - start)));
    return ids;
}

TEST(WriteGroupsKilled, EveryAnsweredWriteSurvivesKillNine) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-killed-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    const auto file = dir / "killed.db";
    {
        // Made and closed before the fork: the child starts with no thread but its own.
        auto pool = Pool::open(pool_url(file));
        ASSERT_TRUE(pool) << pool.error().message;
        ASSERT_TRUE((*pool)->run_sync(
            [](Connection& c) { return c.execute_batch("CREATE TABLE acked (id INTEGER PRIMARY KEY)"); }));
    }
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_ends[0]);
        write_until_killed(file, pipe_ends[1]);
    }
    ::close(pipe_ends[1]);

    // Killed in the middle: once a good number of writes has been answered.
    std::string acks;
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (ids_in(acks).size() < 2000 && std::chrono::steady_clock::now() < give_up)
        if (!read_some(pipe_ends[0], acks, 100ms)) break;
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";
    while (read_some(pipe_ends[0], acks, 1000ms)) {
    }
    ::close(pipe_ends[0]);

    const auto answered = ids_in(acks);
    ASSERT_GE(answered.size(), 2000u);
    auto pool = Pool::open(pool_url(file));
    ASSERT_TRUE(pool) << pool.error().message;
    auto rows = (*pool)->run_sync([](Connection& c) { return c.fetch_all("SELECT id FROM acked"); });
    ASSERT_TRUE(rows) << rows.error().message;
    std::set<std::int64_t> stored;
    for (const auto& row : *rows) stored.insert(row.integer(0));
    std::vector<std::int64_t> lost;
    for (auto id : answered)
        if (!stored.contains(id)) lost.push_back(id);
    EXPECT_TRUE(lost.empty()) << lost.size() << " writes answered as done are gone, the first " << lost.front();
    pool->reset();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorvane::storage
