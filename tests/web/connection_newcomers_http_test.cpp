// At the connection cap, with every slot held by a kept-alive client that asks
// again every 20 ms (100 ms under the sanitizers; none silent for long), a newcomer is let in once the grace
// of the connection silent longest ends, alone or in a burst: none is answered
// 503, since every connection at the cap can give room. The server program runs
// in a process of its own under a limit of 256 descriptors (a cap of 64).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "raw_connection.hpp"
#include "server_program.hpp"
#include "whole_reply.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t cap_of_256 = 64;
// How often each kept-alive client asks: never silent for long, and the one
// silent longest always about to ask again. Under the sanitizers a request takes
// long enough beside other suites that at 20 ms every client can have one in hand
// at once (then a 503 is right), so they ask every 100 ms there.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto pace = 100ms;
#else
constexpr auto pace = 20ms;
#endif
const std::string health_request = "GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n";

// Clients that each ask for the health reply every `pace` on one kept-alive
// connection, until stopped or until the server closes it for room (which makes
// room for a newcomer: that client stops then).
class KeptAlive {
public:
    explicit KeptAlive(std::uint16_t port) : port_(port) {}
    ~KeptAlive() {
        stop_ = true;
        for (auto& thread : threads_) thread.join();
    }

    // A client on `conn`, whose first reply was taken already.
    void keep(std::unique_ptr<RawConnection> conn) {
        std::lock_guard lock(mutex_);
        threads_.emplace_back([this, conn = std::move(conn)] {
            while (!stop_) {
                std::this_thread::sleep_for(pace);  // the client's pace, not a wait on the server
                conn->forget(conn->received().size());
                if (!conn->send(health_request) || !take_reply(*conn).fault.empty()) return;
            }
        });
    }
    // `clients` more that connect and are answered once, then keep asking.
    void start(std::size_t clients) {
        for (std::size_t i = 0; i < clients; ++i) {
            auto conn = std::make_unique<RawConnection>(port_);
            ASSERT_TRUE(conn->send(health_request));
            ASSERT_EQ(take_reply(*conn).status, "HTTP/1.1 200 OK");
            keep(std::move(conn));
        }
    }

private:
    std::uint16_t port_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

// `count` newcomers at once; the status line each got, or its fault. Each one
// answered goes on as a kept-alive client, so that the cap stays full.
std::vector<std::string> newcomers(std::uint16_t port, std::size_t count, KeptAlive& kept) {
    std::vector<std::string> got(count);
    std::latch start{static_cast<std::ptrdiff_t>(count)};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            auto conn = std::make_unique<RawConnection>(port);
            start.arrive_and_wait();
            if (!conn->send(health_request)) {
                got[i] = "could not send";
                return;
            }
            const auto taken = take_reply(*conn);
            got[i] = taken.fault.empty() ? taken.status : taken.fault;
            if (taken.status == "HTTP/1.1 200 OK") kept.keep(std::move(conn));
        });
    for (auto& thread : threads) thread.join();
    return got;
}

TEST(ConnectionNewcomers, AtACapOfBusyKeptAliveClientsEachNewcomerWaitsItsGraceAndGetsAPlace) {
    ServerProgram server{{.soft = 256, .hard = 256, .settings = {"QUORVANE_SINGLE_USER=1"}}};
    ASSERT_NE(server.port(), 0) << server.log();
    ASSERT_NE(server.log().find(fmt::format("connection cap {} instead of", cap_of_256)), std::string::npos) << server.log();
    KeptAlive kept{server.port()};
    kept.start(cap_of_256);

    const struct {
        const char* name;
        std::size_t at_once;
        int rounds;
    } cases[] = {
        {"one at a time", 1, 4},
        {"a burst of 8", 8, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(round);
            for (const auto& status : newcomers(server.port(), c.at_once, kept))
                EXPECT_EQ(status, "HTTP/1.1 200 OK") << "a newcomer refused while room could be made";
            // The queue runs empty between rounds: the graces are kept again.
            std::this_thread::sleep_for(1500ms);
        }
    }
    const auto log = server.log();
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
}

}  // namespace
}  // namespace quorvane::testing
