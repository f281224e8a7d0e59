// At the connection cap a new client is let in by closing the connection that has
// waited longest for bytes from its client: idle between requests, in the middle
// of a head, or in the middle of a body. A connection whose request is being run
// or answered is never closed for that; when only such connections are left, the
// new client is answered 503.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "large_catalogue.hpp"
#include "raw_connection.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

const std::string health_and_close = "GET /api/v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

std::function<void(web::StartupConfig&)> capped_at(std::size_t cap) {
    return [cap](web::StartupConfig& config) {
        config.single_user = true;
        config.limits.max_connections = cap;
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

// A new client asks for health and stays, idle, holding its place.
std::string health_of_new_client(TestServer& server, std::vector<std::unique_ptr<RawConnection>>& staying) {
    staying.push_back(std::make_unique<RawConnection>(server.port()));
    staying.back()->send("GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n");
    return status_line(staying.back()->read_until("}"));
}

// Whether the server has closed `conn` (it reads nothing more and sees the end).
bool closed_by_server(RawConnection& conn) {
    conn.read_to_end(2s);
    return conn.closed();
}

TEST(ConnectionCap, TheConnectionSilentLongestMakesRoomAndOneBeingAnsweredNever) {
    TestServer server(capped_at(4));
    seed_large_catalogue(server);
    auto answered = being_answered(server);  // the oldest of all, but busy

    RawConnection idle{server.port()};  // sends nothing
    std::this_thread::sleep_for(100ms);
    RawConnection half_head{server.port()};
    half_head.send("GET /api/v1/health HTTP/1.1\r\nHo");
    std::this_thread::sleep_for(100ms);
    RawConnection slow_body{server.port()};
    slow_body.send(
        "POST /api/v1/invoices/preview HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Content-Length: 100\r\n\r\n{\"lines\":");
    std::this_thread::sleep_for(100ms);
    half_head.send("s");  // a byte more: it is no longer the one silent longest after `idle`
    std::this_thread::sleep_for(100ms);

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
    std::vector<std::unique_ptr<RawConnection>> staying;
    EXPECT_EQ(health_of_new_client(server, staying), "HTTP/1.1 200 OK");
    EXPECT_TRUE(closed_by_server(*first));
    read_rest(*second);
}

}  // namespace
}  // namespace quorvane::testing
