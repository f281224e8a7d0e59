// At the connection cap, a burst of new clients that each send a whole request
// once they are connected: every client gets a status line, its reply or 503
// with Retry-After, and none is closed without one. A connection whose
// request has arrived is never cut to make room, nor one whose client may be
// sending its request right after connecting; a newcomer waits in the listen
// queue for such a connection's grace to end, or is refused. The server program
// runs in a process of its own under a limit of 256 descriptors, which leaves it
// a cap of 64 connections.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "eventually.hpp"
#include "raw_connection.hpp"
#include "server_program.hpp"
#include "whole_reply.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

std::string logo_upload(std::size_t size) {
    std::string image(size, 'x');
    image.replace(0, 4, "\x89PNG");
    return fmt::format("POST /api/v1/branding/logo HTTP/1.1\r\nHost: x\r\nContent-Type: image/png\r\n"
                       "Content-Length: {}\r\n\r\n{}",
                       image.size(), image);
}

// What is wrong with a reply that came whole: empty for the upload's answer or
// the documented refusal of a busy server.
std::string wrong(const Taken& taken) {
    if (taken.status == "HTTP/1.1 200 OK") return taken.body == R"({"status":"saved"})" ? "" : taken.body;
    if (taken.status != "HTTP/1.1 503 Service Unavailable") return taken.status;
    return unlike_busy_refusal(taken);
}

// The replies of one burst, counted by status line, and the first faults.
struct Burst {
    std::mutex mutex;
    std::map<std::string, int> statuses;
    std::vector<std::string> faults;
};

// The connections waiting in the accept queue of the listener on 127.0.0.1:`port`,
// as the kernel reports them; empty when it reports no such listener.
std::optional<std::size_t> accept_queue(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    const auto local = fmt::format("0100007F:{:04X}", port);
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local_address, remote_address, state, queues;
        fields >> slot >> local_address >> remote_address >> state >> queues;
        // For a listener, the receive queue is its accept queue.
        if (local_address == local && state == "0A")
            return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
    }
    return std::nullopt;
}

constexpr std::size_t cap = 64;

// `clients` connect at once; once the server has accepted as many as its cap
// holds, each sends `request` whole and reads its reply. The requests of those
// accepted come a moment after their connections were accepted.
void send_at_once(std::uint16_t port, std::size_t clients, const std::string& request, Burst& tally) {
    std::latch start{static_cast<std::ptrdiff_t>(clients)};
    std::latch connected{static_cast<std::ptrdiff_t>(clients)};
    std::latch send{1};
    std::vector<std::jthread> threads;
    for (std::size_t client = 0; client < clients; ++client) {
        threads.emplace_back([&, client] {
            start.arrive_and_wait();
            RawConnection conn{port};
            connected.count_down();
            send.wait();
            const auto taken = ask(conn, request);
            const auto fault = taken.fault.empty() ? wrong(taken) : taken.fault;
            std::lock_guard lock(tally.mutex);
            ++tally.statuses[taken.fault.empty() ? taken.status : "no whole reply"];
            if (!fault.empty()) tally.faults.push_back(fmt::format("client {}: {}", client, fault));
        });
    }
    connected.wait();
    // Were it to take none, the clients send all the same.
    eventually([&] { return accept_queue(port).value_or(0) <= clients - cap; }, 10s);
    send.count_down();
}

TEST(ConnectionArrivals, EveryClientOfABurstBeyondTheCapGetsItsReplyOrTheBusyRefusal) {
    ServerProgram server{{.soft = 256, .hard = 256, .settings = {"QUORVANE_SINGLE_USER=1"}}};
    ASSERT_NE(server.port(), 0) << server.log();
    ASSERT_NE(server.log().find(fmt::format("connection cap {} instead of", cap)), std::string::npos) << server.log();
    ASSERT_TRUE(accept_queue(server.port())) << "the kernel reports no listener on the server's port";

    struct Case {
        const char* name;
        std::size_t clients;
        std::size_t logo;  // bytes uploaded by each client
    };
    const Case cases[] = {
        {"100 clients, 60,000 bytes each", 100, 60'000},
        {"200 clients, 60,000 bytes each", 200, 60'000},
        {"100 clients, 2 MiB each", 100, 2u << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Burst tally;
        send_at_once(server.port(), c.clients, logo_upload(c.logo), tally);
        std::string statuses;
        for (const auto& [status, count] : tally.statuses) statuses += fmt::format("{} × {}; ", count, status);
        EXPECT_TRUE(tally.faults.empty())
            << tally.faults.size() << " of " << c.clients << " clients got no fitting reply (" << statuses
            << "), the first: "
            << fmt::format("{}", fmt::join(tally.faults.begin(),
                                           tally.faults.begin() + std::min<std::size_t>(tally.faults.size(), 5), "; "));
    }
    const auto log = server.log();
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
}

}  // namespace
}  // namespace quorvane::testing
