// At the connection cap, while a flood of silent sockets comes and goes, the
// clients that are being answered lose nothing: every request of a keep-alive
// client (small static files, health, a large static file, documents posted) is
// answered with its whole reply, every fresh client that sends its request the
// moment it is connected gets its reply or the refusal of a busy server, and
// every document posted is stored exactly when its creation was answered. Only
// the flood's sockets, which wait for their clients longest, make room. The server program runs in a process of its own
// under a limit of 1,024 descriptors, which leaves it a cap of 448 connections.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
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

std::string get_of(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

std::string post_of(const std::string& target, const std::string& body) {
    return fmt::format("POST {} HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
                       target, body.size(), body);
}

// A static file of `size` bytes that differ from one slot to the next.
std::string file_of(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 2463534242u;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return bytes;
}

const std::string small_file = "<p>quorvane</p>\n";  // 16 bytes
const std::string large_file = file_of(3u << 20);
const std::string churn_company = "churn";

std::string invoice_body(const std::string& relation, const std::string& reference) {
    return fmt::format(
        R"({{"relation_id":"{}","issue_date":"2025-03-14","currency":"EUR","reference":"{}","lines":[)"
        R"({{"line_nr":1,"description":"Advieswerk","quantity":"1","unit_price":"95.00","vat":"standard"}}]}})",
        relation, reference);
}

// What one kind of busy client asks, request `n` of client `client`, and what is
// wrong with a reply that came whole (empty when nothing).
struct Busy {
    const char* name;
    int clients;
    std::function<std::string(int client, int n)> request;
    std::function<std::string(const Taken&)> wrong;
};

std::string not_ok(const Taken& taken) { return taken.status == "HTTP/1.1 200 OK" ? "" : taken.status; }

std::string unlike(const Taken& taken, const std::string& file) {
    if (auto status = not_ok(taken); !status.empty()) return status;
    return taken.body == file ? "" : "a body unlike the file";
}

// What the busy clients of one kind did, and the first faults they met.
struct Tally {
    std::mutex mutex;
    std::size_t sent = 0;
    std::size_t whole = 0;
    std::vector<std::string> faults;
    std::set<std::string> created;  // references of documents whose creation was answered
    std::set<std::string> unknown;  // references of documents posted and left unanswered

    void fault(std::string what) {
        std::lock_guard lock(mutex);
        faults.push_back(std::move(what));
    }
};

// Asks request after request on one keep-alive connection until `stop`, taking a
// new connection after a fault.
void keep_asking(std::uint16_t port, const Busy& busy, int client, Tally& tally, const std::atomic<bool>& stop) {
    auto conn = std::make_unique<RawConnection>(port);
    for (int n = 0; !stop; ++n) {
        const auto request = busy.request(client, n);
        const auto reference = fmt::format("churn-{}-{}", client, n);
        const bool creates = request.starts_with("POST");
        const auto taken = ask(*conn, request);
        std::string wrong = taken.fault.empty() ? busy.wrong(taken) : taken.fault;
        {
            std::lock_guard lock(tally.mutex);
            ++tally.sent;
            tally.whole += taken.fault.empty() ? 1 : 0;
            if (creates) (taken.fault.empty() && wrong.empty() ? tally.created : tally.unknown).insert(reference);
        }
        if (wrong.empty()) continue;
        tally.fault(fmt::format("{} {}, request {}: {}", busy.name, client, n, wrong));
        conn = std::make_unique<RawConnection>(port);
    }
}

// A reply that a client fresh at the cap may get: its own, or the refusal of a
// busy server.
std::string not_ok_nor_busy(const Taken& taken) {
    if (taken.status != "HTTP/1.1 503 Service Unavailable") return not_ok(taken);
    return taken.head.find("\r\nretry-after: 1\r\n") == std::string::npos ? "a 503 without Retry-After: 1" : "";
}

// Sockets that connect and are closed again: from each of `threads` threads one
// every `pause` at most, `open` of them at a time. Beyond `open`, a thread waits
// until the server has closed its oldest silent socket, the one silent longest
// of all, which the next newcomer at the cap makes room with, and counts it as
// cut: so the flood comes no faster than the server makes room on any machine
// (sockets left in the listen queue until the flood closed them again would
// reach no table). The sockets in the server's table have then waited a table's
// worth of newcomers, far longer than any busy client ever does between two
// requests. Given a `request`, every other socket sends it whole the moment it
// is connected: a fresh client, busy as any other, whose reply is read whole
// before the socket is closed and counted in `asked`.
class Flood {
public:
    Flood(std::uint16_t port, int threads, std::size_t open, std::chrono::milliseconds pause,
          std::string request = {}, Tally* asked = nullptr)
        : request_(std::move(request)), asked_(asked) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this, port, open, pause, i] { churn(port, open, pause, i); });
    }
    ~Flood() { stop(); }
    void stop() {
        stop_ = true;
        threads_.clear();
    }
    std::size_t cut() const { return cut_; }
    std::size_t connects() const { return connects_; }

private:
    struct Socket {
        std::unique_ptr<RawConnection> conn;
        bool asked = false;
    };

    void churn(std::uint16_t port, std::size_t open, std::chrono::milliseconds pause, int thread) {
        std::deque<Socket> sockets;
        for (int n = 0; !stop_; ++n, std::this_thread::sleep_for(pause)) {
            try {
                sockets.push_back({std::make_unique<RawConnection>(port), !request_.empty() && n % 2 == 1});
                ++connects_;
            } catch (const std::runtime_error&) {
                continue;  // the server's backlog was full
            }
            if (sockets.back().asked && !sockets.back().conn->send(request_)) {
                count(fault_of("the request could not be sent"), thread, n);
                sockets.pop_back();
            }
            if (sockets.size() <= open) continue;
            auto& oldest = sockets.front();
            if (oldest.asked) {
                count(take_reply(*oldest.conn), thread, n);
            } else if (closed_for_room(*oldest.conn)) {
                ++cut_;
            }
            sockets.pop_front();
        }
    }

    // Whether the server closes the silent `conn` before the flood is stopped, or
    // within the time a reply may take.
    bool closed_for_room(RawConnection& conn) const {
        const auto until = std::chrono::steady_clock::now() + whole_reply_patience;
        while (!stop_ && !conn.closed() && std::chrono::steady_clock::now() < until) conn.read_at_most(1, 100ms);
        return conn.closed();
    }

    void count(const Taken& taken, int thread, int n) {
        const auto wrong = taken.fault.empty() ? not_ok_nor_busy(taken) : taken.fault;
        {
            std::lock_guard lock(asked_->mutex);
            ++asked_->sent;
            asked_->whole += taken.fault.empty() ? 1 : 0;
        }
        if (!wrong.empty()) asked_->fault(fmt::format("fresh client of flood {} near socket {}: {}", thread, n, wrong));
    }

    const std::string request_;
    Tally* const asked_;
    std::atomic<bool> stop_ = false;
    std::atomic<std::size_t> cut_ = 0;
    std::atomic<std::size_t> connects_ = 0;
    std::vector<std::jthread> threads_;
};

// A relation of the company, to post documents for.
std::string relation(std::uint16_t port) {
    RawConnection conn{port};
    const auto taken = ask(conn, post_of("/api/v1/relations?company_id=" + churn_company, R"({"name":"Churn"})"));
    EXPECT_EQ(taken.status, "HTTP/1.1 200 OK") << taken.fault << taken.body;
    return nlohmann::json::parse(taken.body, nullptr, false).value("id", std::string());
}

// The references of the company's documents.
std::set<std::string> stored_references(std::uint16_t port) {
    RawConnection conn{port};
    const auto taken = ask(conn, get_of("/api/v1/invoices?company_id=" + churn_company));
    EXPECT_EQ(taken.status, "HTTP/1.1 200 OK") << taken.fault;
    std::set<std::string> references;
    // Each item holds the document and its totals.
    const auto list = nlohmann::json::parse(taken.body, nullptr, false);
    for (const auto& item : list.value("items", nlohmann::json::array()))
        references.insert(item.value("invoice", nlohmann::json::object()).value("reference", ""));
    return references;
}

TEST(ConnectionChurn, ClientsBeingAnsweredAtTheCapGetEveryReplyWholeWhileSilentSocketsComeAndGo) {
    ServerProgram server{{.soft = 1024, .hard = 1024, .settings = {"QUORVANE_SINGLE_USER=1"}}};
    ASSERT_NE(server.port(), 0) << server.log();
    ASSERT_NE(server.log().find("connection cap 448 instead of"), std::string::npos) << server.log();
    std::ofstream(server.static_dir() / "index.html", std::ios::binary) << small_file;
    std::ofstream(server.static_dir() / "large.bin", std::ios::binary) << large_file;
    const auto port = server.port();
    const auto customer = relation(port);
    ASSERT_FALSE(customer.empty());

    const Busy kinds[] = {
        {"small file", 4, [](int, int) { return get_of("/index.html"); },
         [](const Taken& taken) { return unlike(taken, small_file); }},
        {"health", 4, [](int, int) { return get_of("/api/v1/health"); }, not_ok},
        {"large file", 2, [](int, int) { return get_of("/large.bin"); },
         [](const Taken& taken) { return unlike(taken, large_file); }},
        {"document", 2,
         [&](int client, int n) {
             return post_of("/api/v1/invoices?company_id=" + churn_company,
                            invoice_body(customer, fmt::format("churn-{}-{}", client, n)));
         },
         not_ok},
    };
    std::vector<std::unique_ptr<Tally>> tallies;
    std::vector<std::string> names;
    std::atomic<bool> stop = false;
    std::vector<std::jthread> clients;
    int client = 0;
    for (const auto& kind : kinds) {
        names.push_back(kind.name);
        auto& tally = *tallies.emplace_back(std::make_unique<Tally>());
        for (int i = 0; i < kind.clients; ++i, ++client)
            clients.emplace_back([&, client] { keep_asking(port, kind, client, tally, stop); });
    }
    // Each client is busy before the flood comes: one that waited for it would be
    // the connection silent longest.
    ASSERT_TRUE(eventually([&] {
        return std::all_of(tallies.begin(), tallies.end(), [](const auto& tally) {
            std::lock_guard lock(tally->mutex);
            return tally->sent > 0;
        });
    }));

    // Until the server has cut a thousand and a half of the flood's sockets to
    // make room. The flood's sockets in the table are two seconds old at least when
    // they are cut, far more than a busy client takes, a slow one that reads a
    // large file under a sanitizer included, from one reply written whole to its
    // next request. Meanwhile fresh clients come, each with a whole request.
    names.push_back("fresh client");
    auto& fresh = *tallies.emplace_back(std::make_unique<Tally>());
    Flood flood{port, 2, 300, 10ms, get_of("/api/v1/health"), &fresh};
    constexpr std::size_t cuts = 1500;
    EXPECT_TRUE(eventually([&] { return flood.cut() >= cuts; }, 600s))
        << flood.cut() << " of " << flood.connects() << " silent sockets cut";
    flood.stop();
    stop = true;
    clients.clear();

    std::set<std::string> created;
    std::set<std::string> unknown;
    for (std::size_t i = 0; i < tallies.size(); ++i) {
        auto& tally = *tallies[i];
        SCOPED_TRACE(names[i]);
        EXPECT_GT(tally.whole, 0u);
        EXPECT_EQ(tally.whole, tally.sent)
            << "of " << tally.sent << " requests " << tally.sent - tally.whole << " got no whole reply";
        EXPECT_TRUE(tally.faults.empty())
            << tally.faults.size() << " faults, the first: "
            << fmt::format("{}", fmt::join(tally.faults.begin(),
                                           tally.faults.begin() + std::min<std::size_t>(tally.faults.size(), 5), "; "))
            << "\nthe server's log:\n"
            << server.log();
        created.insert(tally.created.begin(), tally.created.end());
        unknown.insert(tally.unknown.begin(), tally.unknown.end());
    }
    const auto stored = stored_references(port);
    std::vector<std::string> lost;
    std::ranges::set_difference(created, stored, std::back_inserter(lost));
    EXPECT_TRUE(lost.empty()) << lost.size() << " documents whose creation was answered are not stored, as "
                              << lost.front();
    std::vector<std::string> unanswered;
    std::ranges::set_intersection(unknown, stored, std::back_inserter(unanswered));
    EXPECT_TRUE(unanswered.empty()) << unanswered.size() << " documents are stored whose creation was not answered, as "
                                    << unanswered.front();
    EXPECT_EQ(stored.size(), created.size() + unanswered.size()) << "documents stored that were never posted";
    const auto log = server.log();
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
}

}  // namespace
}  // namespace quorvane::testing
