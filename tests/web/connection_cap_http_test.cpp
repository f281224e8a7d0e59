// At the connection cap a new client is let in by closing the connection that has
// waited longest for bytes from its client: idle between requests, in the middle
// of a head, or in the middle of a body. When none waits, the connection whose
// reply is taken most slowly (nothing, or a trickle) is closed instead. A
// connection whose request is being run, or whose reply is taken steadily, is
// never closed for that; when only such connections are left, the new client is
// answered 503.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include "eventually.hpp"
#include "large_catalogue.hpp"
#include "raw_connection.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

const std::string health_and_close = "GET /api/v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

// A reply taken slowly is never judged here, however slow the machine: a slow
// reader holds its slot as long as the test needs it to.
std::function<void(web::StartupConfig&)> capped_at(std::size_t cap) {
    return [cap](web::StartupConfig& config) {
        config.single_user = true;
        config.limits.max_connections = cap;
        config.limits.slow_reply_window = std::chrono::hours(1);
    };
}

// A connection that asked for the catalogue and reads it slowly: the server is
// writing its reply.
std::unique_ptr<RawConnection> being_answered(TestServer& server) {
    auto conn = std::make_unique<RawConnection>(server.port(), 4096);
    conn->send(catalog_request);
    EXPECT_EQ(status_line(conn->read_until("\r\n", 30s)), "HTTP/1.1 200 OK");
    return conn;
}

// The rest of a slowly read reply arrives whole.
void read_rest(RawConnection& conn) {
    conn.set_receive_buffer(4 * 1024 * 1024);
    auto whole = conn.read_until("]}", 60s);
    EXPECT_TRUE(whole.ends_with("]}")) << "the reply was cut off";
}

// A new client asks for health and stays, idle, holding its slot.
std::string health_of_new_client(TestServer& server, std::vector<std::unique_ptr<RawConnection>>& staying) {
    staying.push_back(std::make_unique<RawConnection>(server.port()));
    staying.back()->send("GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n");
    return status_line(staying.back()->read_until("}"));
}

// Whether the server has closed `conn` (it reads nothing more and sees the end).
bool closed_by_server(RawConnection& conn) {
    conn.read_to_end();
    return conn.closed();
}

TEST(ConnectionCap, TheConnectionSilentLongestMakesRoomAndOneBeingAnsweredNever) {
    TestServer server(capped_at(4));
    seed_large_catalogue(server);
    auto answered = being_answered(server);  // the oldest of all, but busy

    // Each connection is silent from the moment the server has read what it sent
    // and waits for more (`waiting` connections wait then); the next one is heard
    // from only after that.
    auto send_and_wait = [&](RawConnection& conn, std::string_view bytes, std::size_t waiting) {
        const auto before = server.bytes_read();
        ASSERT_TRUE(conn.send(bytes));
        const bool heard = eventually(
            [&] { return server.bytes_read() >= before + bytes.size() && server.connections_waiting() == waiting; });
        ASSERT_TRUE(heard) << server.connections_waiting() << " wait";
    };
    RawConnection idle{server.port()};  // sends nothing
    send_and_wait(idle, "", 1);
    RawConnection half_head{server.port()};
    send_and_wait(half_head, "GET /api/v1/health HTTP/1.1\r\nHo", 2);
    RawConnection slow_body{server.port()};
    send_and_wait(slow_body,
                  "POST /api/v1/invoices/preview HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                  "Content-Length: 100\r\n\r\n{\"lines\":",
                  3);
    send_and_wait(half_head, "s", 3);  // a byte more: it is no longer the one silent longest after `idle`

    struct Step {
        const char* cut;
        RawConnection* conn;
    };
    const Step steps[] = {{"idle", &idle}, {"slow body", &slow_body}, {"half head", &half_head}};
    std::vector<std::unique_ptr<RawConnection>> staying;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.cut);
        EXPECT_EQ(health_of_new_client(server, staying), "HTTP/1.1 200 OK");
        EXPECT_TRUE(closed_by_server(*step.conn));
    }
    read_rest(*answered);
}

// Replies taken too slowly are judged over five seconds here, at 64 KiB a second:
// a new client that has waited for less than that goes after a slow reply, so the
// new clients of a test have five seconds, however slow the machine.
std::function<void(web::StartupConfig&)> capped_with_slow_replies(std::size_t cap) {
    return [cap](web::StartupConfig& config) {
        capped_at(cap)(config);
        config.limits.slow_reply_window = 5s;
        config.limits.slow_reply_rate = 64 * 1024;
    };
}

// A static file far larger than the kernel buffers of both ends (sparse on disk).
constexpr std::uintmax_t large_file_size = 64u << 20;
const std::string large_file_request = "GET /large.bin HTTP/1.1\r\nHost: x\r\n\r\n";

void add_large_file(TestServer& server) {
    std::filesystem::create_directories(server.static_dir());
    std::ofstream(server.static_dir() / "large.bin").close();
    std::filesystem::resize_file(server.static_dir() / "large.bin", large_file_size);
}

// Takes a large file at about 800 KiB a second (16 KiB every 20 ms), far above
// the rate that counts as slow, until told to take the rest at once.
class SteadyReader {
public:
    explicit SteadyReader(TestServer& server) : conn_(server.port(), 16384) {
        conn_.send(large_file_request);
        reader_ = std::jthread([this] {
            while (!hurry_ && !conn_.closed()) {
                conn_.read_at_most(16384, 1s);
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    // The whole reply, once it is taken at full speed.
    std::size_t finish() {
        hurry_ = true;
        reader_.join();
        conn_.set_receive_buffer(4 * 1024 * 1024);
        const auto body = [this] { return conn_.received().size() - conn_.received().find("\r\n\r\n") - 4; };
        while (body() < large_file_size && conn_.read_at_most(16384, 10s) > 0) {
        }
        return body();
    }

private:
    RawConnection conn_;
    std::atomic<bool> hurry_ = false;
    std::jthread reader_;
};

TEST(ConnectionCap, RepliesTakenTooSlowlyMakeRoomAndOneTakenSteadilyDoesNot) {
    struct Case {
        const char* readers;
        const std::string& request;
        std::chrono::milliseconds pause;  // between two reads of a few bytes; 0: never reads
    };
    const Case cases[] = {
        {"a reply from the database, never read", catalog_request, 0ms},
        {"a static file, a few bytes every half second", large_file_request, 500ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readers);
        TestServer server(capped_with_slow_replies(4));
        seed_large_catalogue(server);
        add_large_file(server);
        SteadyReader steady{server};

        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < 3; ++i) {
            slow.push_back(std::make_unique<RawConnection>(server.port(), 4096));
            slow.back()->send(c.request);
            EXPECT_EQ(status_line(slow.back()->read_until("\r\n", 30s)), "HTTP/1.1 200 OK");
        }
        std::atomic<bool> done = false;
        std::jthread trickle([&] {
            while (c.pause.count() > 0 && !done) {
                for (auto& conn : slow)
                    if (!conn->closed()) conn->read_at_most(10, 10ms);
                std::this_thread::sleep_for(c.pause);
            }
        });
        ASSERT_TRUE(eventually([&] { return server.slow_replies() == 3; })) << server.slow_replies();

        std::vector<std::unique_ptr<RawConnection>> staying;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(health_of_new_client(server, staying), "HTTP/1.1 200 OK") << i;
        done = true;
        trickle.join();
        for (auto& conn : slow) EXPECT_TRUE(closed_by_server(*conn));
        EXPECT_EQ(steady.finish(), large_file_size) << "the steady reader was cut";
    }
}

TEST(ConnectionCap, ANewClientIs503WhenEveryConnectionIsBeingAnswered) {
    TestServer server(capped_at(2));
    seed_large_catalogue(server);
    auto first = being_answered(server);
    auto second = being_answered(server);

    RawConnection refused{server.port()};
    refused.send(health_and_close);
    EXPECT_EQ(status_line(refused.read_to_end()), "HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(refused.closed());

    // Once a reply is written and its connection waits again, it makes room.
    read_rest(*first);
    ASSERT_TRUE(eventually([&] { return server.connections_waiting() == 1; }));
    std::vector<std::unique_ptr<RawConnection>> staying;
    EXPECT_EQ(health_of_new_client(server, staying), "HTTP/1.1 200 OK");
    EXPECT_TRUE(closed_by_server(*first));
    read_rest(*second);
}

}  // namespace
}  // namespace quorvane::testing
