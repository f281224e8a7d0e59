// Newcomers at the connection cap (64 here), alone and in bursts of 8. While the
// connections at the cap wait for their clients, every newcomer gets a place: it
// waits for the grace of the one silent longest to end (or for the graces to be
// waived) and that connection is closed for it, one for each newcomer. While the
// kept-alive clients ask again and again, a newcomer may find every connection
// with a request in hand, and then the busy refusal is the right answer: every
// newcomer gets its reply or that refusal, whole. Which of the two it gets
// depends on the pace of the clients against the machine's; the table's decision
// itself, with a request that begins while it is looked at, is driven by its
// clock in connection_table_test.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "eventually.hpp"
#include "raw_connection.hpp"
#include "support/test_server.hpp"
#include "whole_reply.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t cap_of_64 = 64;
const std::string health_request = "GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n";
const std::string ok = "HTTP/1.1 200 OK";

std::function<void(web::StartupConfig&)> capped() {
    return [](web::StartupConfig& config) {
        config.single_user = true;
        config.limits.max_connections = cap_of_64;
    };
}

using Connections = std::vector<std::unique_ptr<RawConnection>>;

// `count` newcomers at once: the reply each got, or its fault. Those answered 200
// are added to `answered`.
std::vector<Taken> newcomers_at_once(std::uint16_t port, std::size_t count, Connections& answered) {
    std::vector<Taken> got(count);
    Connections conns(count);
    std::latch start{static_cast<std::ptrdiff_t>(count)};
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < count; ++i)
            threads.emplace_back([&, i] {
                conns[i] = std::make_unique<RawConnection>(port);
                start.arrive_and_wait();
                got[i] = ask(*conns[i], health_request);
            });
    }
    for (std::size_t i = 0; i < count; ++i)
        if (got[i].status == ok) answered.push_back(std::move(conns[i]));
    return got;
}

// Each connection asks once more; those the server closed for room are let go.
// How many were.
std::size_t ask_again(Connections& conns) {
    const auto before = conns.size();
    std::erase_if(conns, [](const auto& conn) { return ask(*conn, health_request).status != ok; });
    return before - conns.size();
}

// A server capped at 64, its slots taken by clients answered once, then rounds
// of newcomers, one at a time and in bursts of 8: `round` is given the clients
// that hold a slot (the newcomers it lets in join them) and how many come at once.
using Round = std::function<void(TestServer&, Connections& holding, std::size_t at_once)>;
void rounds_at_the_cap(const Round& round) {
    TestServer server(capped());
    Connections holding;
    newcomers_at_once(server.port(), cap_of_64, holding);
    ASSERT_EQ(holding.size(), cap_of_64);
    const struct {
        const char* name;
        std::size_t at_once;
        int times;
    } cases[] = {{"one at a time", 1, 4}, {"a burst of 8", 8, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int time = 0; time < c.times && !::testing::Test::HasFatalFailure(); ++time) {
            SCOPED_TRACE(time);
            round(server, holding, c.at_once);
        }
    }
}

TEST(ConnectionNewcomers, AtACapOfWaitingKeptAliveClientsEachNewcomerWaitsItsGraceAndGetsAPlace) {
    rounds_at_the_cap([](TestServer& server, Connections& kept, std::size_t at_once) {
        // Every client has just been answered, its grace begun, and sends nothing more.
        ASSERT_TRUE(eventually([&] { return server.connections_waiting() == cap_of_64; }))
            << server.connections_waiting() << " of " << cap_of_64 << " wait";
        const auto before = kept.size();
        for (const auto& taken : newcomers_at_once(server.port(), at_once, kept))
            EXPECT_EQ(taken.fault.empty() ? taken.status : taken.fault, ok)
                << "a newcomer refused while every connection could make room";
        const auto let_in = kept.size() - before;
        EXPECT_EQ(ask_again(kept), let_in) << "each newcomer let in closes one connection for room, no more";
        ASSERT_EQ(kept.size(), cap_of_64);
    });
}

// Clients that each ask for the health reply every 20 ms on one kept-alive
// connection, until stopped or until the server closes it for room.
class KeptAlive {
public:
    ~KeptAlive() {
        stop_ = true;
        threads_.clear();
    }
    void keep(std::unique_ptr<RawConnection> conn) {
        std::lock_guard lock(mutex_);
        threads_.emplace_back([this, conn = std::move(conn)] {
            while (!stop_) {
                std::this_thread::sleep_for(20ms);  // the client's pace, not a wait on the server
                if (ask(*conn, health_request).status != ok) return;
            }
        });
    }

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::jthread> threads_;
};

TEST(ConnectionNewcomers, AtACapOfBusyKeptAliveClientsEachNewcomerGetsAPlaceOrTheBusyRefusalWhole) {
    KeptAlive busy;
    rounds_at_the_cap([&](TestServer& server, Connections& answered, std::size_t at_once) {
        for (auto& conn : answered) busy.keep(std::move(conn));
        answered.clear();
        for (const auto& taken : newcomers_at_once(server.port(), at_once, answered)) {
            ASSERT_EQ(taken.fault, "");
            if (taken.status == ok) continue;
            EXPECT_EQ(taken.status, "HTTP/1.1 503 Service Unavailable");
            EXPECT_EQ(unlike_busy_refusal(taken), "");
        }
    });
}

}  // namespace
}  // namespace quorvane::testing
