// At the connection cap, kept-alive clients that send their next request a few
// milliseconds after each reply, beside newcomers: a connection closed for room
// is closed with a FIN, never a reset, and a request the server has read is
// always answered, with its reply or with 503 busy. From the client, a request
// that crossed the FIN and one read and dropped look alike, a close without a
// status line; the server tells each close for room in a DEBUG line, so every
// such close a client meets must be one whose request the server saw arrive
// after its FIN. Once the newcomers that made the server waive the graces are
// in, the graces are kept again, and the next newcomer waits its grace. The
// server program runs in a process of its own under a limit of 256 descriptors,
// which leaves it a cap of 64 connections.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "eventually.hpp"
#include "raw_connection.hpp"
#include "server_program.hpp"
#include "support/text_lines.hpp"
#include "whole_reply.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t slots = 64;
const std::string health = "GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n";

// The server program at a cap of 64, telling its closes for room.
Launch at_the_cap() {
    return {.soft = 256, .hard = 256, .settings = {"QUORVANE_SINGLE_USER=1", "QUORVANE_LOG=info,quorvane=debug"}};
}

// What the server's log tells of its closes for room.
std::size_t closes_for_room(const std::string& log) { return lines_with(log, " closed for room").size(); }
// Of them, those where a request came after the FIN: it crossed the FIN, or was
// sent after it had arrived.
std::size_t requests_after_the_fin(const std::string& log) {
    return lines_with(log, " bytes that came after it").size();
}

// What is wrong with a reply that came whole: empty for health's answer or the
// refusal of a busy server, which closes the connection.
std::string unlike_health_or_busy(const Taken& taken) {
    if (taken.status == "HTTP/1.1 200 OK") return "";
    if (taken.status != "HTTP/1.1 503 Service Unavailable") return taken.status;
    if (taken.head.find("\r\nconnection: close\r\n") == std::string::npos) return "a 503 that keeps the connection";
    return unlike_busy_refusal(taken);
}

// What the clients of one run met.
struct Met {
    std::mutex mutex;
    std::size_t replies = 0;  // status lines, read whole with their replies
    std::size_t busy = 0;     // of them 503
    std::size_t closed = 0;   // requests met by a close without a status line
    std::size_t resets = 0;   // requests met by a reset
    std::vector<std::string> faults;

    // Counts what the request sent on `conn` met; whether the connection goes on.
    bool count(const RawConnection& conn, const Taken& taken) {
        std::lock_guard lock(mutex);
        if (taken.fault.empty()) {
            ++replies;
            busy += taken.status == "HTTP/1.1 503 Service Unavailable" ? 1 : 0;
            if (auto fault = unlike_health_or_busy(taken); !fault.empty()) faults.push_back(fault);
            return taken.status == "HTTP/1.1 200 OK";
        }
        if (conn.reset())
            ++resets;
        else if (conn.closed() && conn.received().empty())
            ++closed;
        else
            faults.push_back(taken.fault);
        return false;
    }
    std::string summary() {
        std::lock_guard lock(mutex);
        return fmt::format("{} replies ({} of them 503), {} closes without a status line, {} resets", replies, busy,
                           closed, resets);
    }
};

// A new connection, or none when the server's backlog is full.
std::unique_ptr<RawConnection> connect(std::uint16_t port) {
    try {
        return std::make_unique<RawConnection>(port);
    } catch (const std::runtime_error&) {
        return nullptr;
    }
}

using Clock = std::chrono::steady_clock;

// How a kept-alive client asks: every `pace`; it tells when it last had a reply
// in `answered_at`, if given.
struct Asking {
    std::chrono::milliseconds pace;
    std::atomic<Clock::rep>* answered_at = nullptr;
};

// A kept-alive client: it asks for health, reads the reply whole and asks again
// `pace` later, until it is asked to stop. A connection that ends is opened again.
void keep_asking(std::uint16_t port, Asking how, Met& met, const std::stop_token& stop) {
    for (auto conn = connect(port); !stop.stop_requested(); std::this_thread::sleep_for(how.pace)) {
        if (conn && met.count(*conn, ask(*conn, health, 30s))) {
            if (how.answered_at) *how.answered_at = Clock::now().time_since_epoch().count();
            continue;
        }
        conn = connect(port);
    }
}

// Newcomers, one every `every` until asked to stop: each asks for health once.
void come_new(std::uint16_t port, std::chrono::milliseconds every, Met& met, const std::stop_token& stop) {
    for (; !stop.stop_requested(); std::this_thread::sleep_for(every))
        if (auto conn = connect(port)) met.count(*conn, ask(*conn, health, 30s));
}

TEST(ConnectionCut, AKeptAliveRequestAtTheCutIsAnsweredOrMeetsAFinNeverAResetNorADrop) {
    const std::chrono::milliseconds paces[] = {3ms, 10ms, 30ms};
    struct Case {
        const char* name;
        std::size_t clients;
        bool cuts_expected;
    };
    const Case cases[] = {
        {"64 kept-alive clients for 64 slots", 64, false},
        {"96 kept-alive clients for 64 slots", 96, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerProgram server{at_the_cap()};
        ASSERT_NE(server.port(), 0) << server.log();
        ASSERT_NE(server.log().find(fmt::format("connection cap {} instead of", slots)), std::string::npos)
            << server.log();
        Met met;
        {
            std::vector<std::jthread> clients;
            for (std::size_t i = 0; i < c.clients; ++i)
                clients.emplace_back(
                    [&, i](std::stop_token stop) { keep_asking(server.port(), {paces[i % 3]}, met, stop); });
            clients.emplace_back([&](std::stop_token stop) { come_new(server.port(), 20ms, met, stop); });
            std::this_thread::sleep_for(15s);  // the load, not a wait for an outcome
        }
        EXPECT_EQ(met.resets, 0u) << met.summary();
        EXPECT_TRUE(met.faults.empty()) << met.faults.size() << " faults, the first: " << met.faults.front();
        // The server tells a close once the client has closed its end too.
        const bool told = eventually([&] { return requests_after_the_fin(server.log()) >= met.closed; }, 60s);
        const auto log = server.log();
        EXPECT_TRUE(told && requests_after_the_fin(log) == met.closed)
            << met.summary() << "; the server closed " << closes_for_room(log) << " for room, "
            << requests_after_the_fin(log) << " of them with a request after the FIN: every other close without "
            << "a status line is a request the server read and left unanswered";
        if (c.cuts_expected) {
            EXPECT_GT(closes_for_room(log), 0u) << met.summary();
        }
        EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
        std::cout << c.name << ": " << met.summary() << "; " << closes_for_room(log) << " closed for room, "
                  << requests_after_the_fin(log) << " with a request after the FIN\n";
    }
}

TEST(ConnectionCut, OnceTheFloodThatWaivedTheGracesIsInTheNextNewcomerWaitsItsGraceAgain) {
    ServerProgram server{at_the_cap()};
    ASSERT_NE(server.port(), 0) << server.log();
    const auto port = server.port();
    // Every slot held by a client that asks every 30 to 93 ms: none is ever past
    // its grace, so a newcomer has to wait for it, or for the graces to be waived.
    // Their paces differ, so that they never all ask at once: a newcomer that
    // finds every connection busy is refused at once.
    Met kept;
    std::vector<std::atomic<Clock::rep>> answered_at(slots);
    std::vector<std::jthread> clients;  // asked to stop when they go
    for (std::size_t i = 0; i < slots; ++i)
        clients.emplace_back([&, i](std::stop_token stop) {
            keep_asking(port, {30ms + i * 1ms, &answered_at[i]}, kept, stop);
        });
    // Every client holds a slot once each has had a reply since `since`.
    auto all_answered_since = [&](Clock::time_point since) {
        return std::all_of(answered_at.begin(), answered_at.end(),
                           [&](const auto& at) { return at.load() >= since.time_since_epoch().count(); });
    };
    ASSERT_TRUE(eventually([&] { return all_answered_since(Clock::time_point{Clock::duration(1)}); }))
        << kept.summary();

    // A flood of 16 newcomers at once: they wait a whole grace, the graces are
    // waived, and newcomers cut connections until a slot is free or none waits.
    Met flood;
    {
        std::latch start{16};
        std::vector<std::jthread> newcomers;
        for (int i = 0; i < 16; ++i)
            newcomers.emplace_back([&] {
                start.arrive_and_wait();
                if (auto conn = connect(port)) flood.count(*conn, ask(*conn, health, 30s));
            });
    }
    ASSERT_EQ(flood.replies, 16u) << flood.summary();
    const auto flood_over = Clock::now();
    // The clients whose connections were closed for room are back in the slots
    // the flood's newcomers left, and the server keeps the graces again.
    auto kept_again = [&] {
        const auto log = server.log();
        const auto kept_at = log.rfind("the graces are kept again");
        const auto waived_at = log.rfind("the graces are waived");
        return kept_at != std::string::npos && (waived_at == std::string::npos || kept_at > waived_at);
    };
    ASSERT_TRUE(eventually([&] { return all_answered_since(flood_over) && kept_again(); }, 30s)) << server.log();
    EXPECT_FALSE(lines_with(server.log(), "the graces are waived").empty()) << server.log();
    const auto told_before = server.log().size();

    // One newcomer: it waits its grace, then the graces are waived for it. It
    // leaves at once, so that the client it made room with finds its slot. Should
    // it find every connection busy all the same (a busy machine makes that more
    // likely), it is refused, and another comes, until one is let in.
    Met one;
    EXPECT_TRUE(eventually([&] {
        if (auto newcomer = connect(port)) one.count(*newcomer, ask(*newcomer, health, 30s));
        return one.replies > one.busy || !one.faults.empty();
    })) << one.summary();
    EXPECT_EQ(one.replies, one.busy + 1) << one.summary();
    EXPECT_TRUE(one.faults.empty()) << one.faults.front();
    ASSERT_TRUE(eventually([&] { return closes_for_room(server.log().substr(told_before)) > 0; }, 30s))
        << one.summary() << "; " << kept.summary() << "\n"
        << server.log().substr(told_before);
    const auto told = server.log().substr(told_before);
    ASSERT_NE(told.find("the graces are waived"), std::string::npos) << told;
    EXPECT_LT(told.find("the graces are waived"), told.find(" closed for room")) << told;
    clients.clear();
    EXPECT_EQ(server.log().find("Sanitizer"), std::string::npos) << server.log();
}

}  // namespace
}  // namespace quorvane::testing
