// Request bodies being read share one memory budget. A body reserves room as its
// bytes arrive, never for a length it only declares; its first 64 KiB never wait.
// Beyond them a body that does not fit waits, in the order the waits came, until
// another gives its room back, and is answered 503 with Retry-After when no room
// comes within the body time-out; the time it waits is not its client's, whose
// time-out runs only while the server takes its bytes. A body whose client left
// while it waited is never run. The record read from a body holds room in its
// stead while the request waits for the writer.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "eventually.hpp"
#include "raw_connection.hpp"
#include "records/document_records.hpp"
#include "records/json_reader.hpp"
#include "records/record_bytes.hpp"
#include "support/held_writer.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

// Room for one body of 2 MB and small ones beside it, not for two.
constexpr std::size_t budget = 3'000'000;
constexpr std::size_t body_size = 2'000'000;
// A body time-out that a test which does not wait for it never reaches, and how
// long a client waits for the next byte of a reply: margins for a machine whose
// loopback crawls (all its sockets' memory taken), not waits.
constexpr std::chrono::seconds unreached_timeout{120};
// What of a body, or of what is read from it, the budget does not count.
constexpr std::size_t unreserved = 64 * 1024;
constexpr std::chrono::seconds reply_patience{60};

std::function<void(web::StartupConfig&)> small_body_budget(std::chrono::seconds timeout,
                                                           std::size_t bytes = budget) {
    return [timeout, bytes](web::StartupConfig& config) {
        config.single_user = true;
        config.limits.body_budget = bytes;
        config.limits.body_timeout = timeout;
    };
}

// The small budget, its bodies' texts kept unused for `hold`.
std::function<void(web::StartupConfig&)> keeping_texts_for(std::chrono::steady_clock::duration hold) {
    return [hold](web::StartupConfig& config) {
        small_body_budget(unreached_timeout)(config);
        config.limits.body_text_hold = hold;
    };
}

// A preview of one line, padded with blanks to `size` bytes.
std::string preview_body(std::size_t size) {
    std::string body =
        R"({"lines":[{"line_nr":1,"description":"a","quantity":"2","unit_price":"10","vat":"standard"}])";
    body.append(size - body.size() - 1, ' ');
    return body + "}";
}

// `json` padded with blanks before its last byte to `size` bytes.
std::string padded(std::string json, std::size_t size) {
    json.insert(json.size() - 1, size - json.size(), ' ');
    return json;
}

std::string head(std::string_view fields, std::string_view target = "/api/v1/invoices/preview") {
    return "POST " + std::string(target) + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
           std::string(fields) + "\r\n";
}

std::string with_length(const std::string& body, std::string_view target = "/api/v1/invoices/preview") {
    return head("Content-Length: " + std::to_string(body.size()) + "\r\n", target) + body;
}

std::string chunked(const std::string& body) {
    std::string request = head("Transfer-Encoding: chunked\r\n");
    constexpr std::size_t piece = 100'000;
    for (std::size_t at = 0; at < body.size(); at += piece) {
        auto part = body.substr(at, piece);
        request += fmt::format("{:x}\r\n{}\r\n", part.size(), part);
    }
    return request + "0\r\n\r\n";
}

class BodyBudget : public ::testing::Test {
protected:
    // What the server answers the padded preview, asked for with a small body.
    static std::string expected_reply(TestServer& server) {
        auto reply = server.post_json("/api/v1/invoices/preview", preview_body(200));
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.body;
    }

    // A connection whose body of `size` bytes is all sent but its last byte, once
    // the server holds room for all of it beyond its first 64 KiB.
    static std::unique_ptr<RawConnection> holding(TestServer& server, std::size_t size = body_size) {
        const std::size_t before = server.body_bytes_in_flight();
        auto conn = std::make_unique<RawConnection>(server.port());
        const auto request = with_length(preview_body(size));
        conn->send(std::string_view(request).substr(0, request.size() - 1));
        EXPECT_TRUE(eventually([&] { return server.body_bytes_in_flight() >= before + size - 1 - unreserved; }))
            << server.body_bytes_in_flight();
        return conn;
    }
    static void send_last_byte(RawConnection& conn) { conn.send("}"); }
    // `count` padded previews of 2 MB sent at once, each on a connection of its
    // own; their replies, each read until it ends with `expected`.
    static std::vector<std::string> previews_at_once(TestServer& server, int count, const std::string& expected) {
        const auto request = with_length(preview_body(body_size));
        std::vector<std::unique_ptr<RawConnection>> conns;
        std::vector<std::jthread> senders;
        for (int i = 0; i < count; ++i) {
            conns.push_back(std::make_unique<RawConnection>(server.port()));
            senders.emplace_back([&, conn = conns.back().get()] { conn->send(request); });
        }
        std::vector<std::string> replies;
        for (auto& conn : conns) replies.push_back(conn->read_until(expected, reply_patience));
        return replies;
    }
    // Three bodies of 2 MB at once, each answered.
    static void send_burst(TestServer& server) {
        const auto expected = expected_reply(server);
        for (const auto& reply : previews_at_once(server, 3, expected)) EXPECT_TRUE(reply.ends_with(expected));
    }
    // A customer of its own, for drafts.
    static std::string customer(TestServer& server) {
        const auto relation = server.post_json("/api/v1/relations", R"({"name":"Drukkerij Van Dam"})");
        EXPECT_EQ(relation.status, 200) << relation.body;
        return relation.json().value("id", "");
    }
    // A draft of about 2 MB for `relation`, its lines of the array form: read, they
    // take several times the text they were read from.
    static std::string large_draft(std::string_view relation) {
        std::string body = fmt::format(R"({{"relation_id":"{}","issue_date":"2025-03-14","lines":[)", relation);
        for (int line = 1; body.size() < body_size; ++line)
            body += fmt::format(R"({}[{},"item","Drukwerk","1",null,"2.50","standard"])", line > 1 ? "," : "", line);
        return body + "]}";
    }
    // A draft of 2 MB of one line whose description fills it: read, it takes about
    // as much as its text.
    static std::string long_line_draft(std::string_view relation) {
        const auto head = fmt::format(R"({{"relation_id":"{}","issue_date":"2025-03-14","lines":[[1,"item",")", relation);
        const std::string tail = R"(","1",null,"2.50","standard"]]})";
        return head + std::string(body_size - head.size() - tail.size(), 'x') + tail;
    }
    // What the record read from the draft holds.
    static std::size_t record_bytes(const std::string& draft) {
        const auto record = records::read_json_body<records::Invoice>("application/json", draft);
        EXPECT_TRUE(record);
        return record ? records::heap_bytes(*record) : 0;
    }
    // Posts `draft` on a thread of its own while the writer is held, until the
    // server counts `held` bytes for bodies.
    static std::jthread waiting_for_the_writer(TestServer& server, const std::string& draft, std::size_t held,
                                               HttpResult& created) {
        std::jthread create([&] { created = server.post_json("/api/v1/invoices", draft); });
        EXPECT_TRUE(eventually([&] { return server.body_bytes_in_flight() >= held; }, 20s))
            << server.body_bytes_in_flight() << " bytes counted for a draft that holds " << held;
        return create;
    }
    // Once the server reports `bodies` bodies waiting for room.
    static void wait_until_waiting(TestServer& server, std::size_t bodies = 1) {
        ASSERT_TRUE(eventually([&] { return server.bodies_waiting_for_room() == bodies; }))
            << server.bodies_waiting_for_room() << " bodies wait, " << server.body_bytes_in_flight() << " bytes held";
    }
};

TEST_F(BodyBudget, ABodyBeyondTheBudgetWaitsUnreadAndIsAnsweredOnceRoomFrees) {
    struct Case {
        const char* framing;
        std::string request;
    };
    const auto body = preview_body(body_size);
    const Case cases[] = {{"declared length", with_length(body)}, {"chunked", chunked(body)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.framing);
        TestServer server(small_body_budget(unreached_timeout));
        const auto expected = expected_reply(server);
        auto first = holding(server);

        RawConnection waiting{server.port()};
        // More than the kernel buffers may take while the server does not read.
        std::jthread sender([&] { waiting.send(c.request); });
        wait_until_waiting(server);
        EXPECT_EQ(waiting.read_until("\r\n\r\n", 500ms), "") << "answered while the budget was spent";
        EXPECT_LE(server.body_bytes_in_flight(), budget);

        send_last_byte(*first);
        auto first_reply = first->read_until(expected, reply_patience);
        EXPECT_EQ(status_line(first_reply), "HTTP/1.1 200 OK");
        EXPECT_EQ(body_of(first_reply), expected);

        auto reply = waiting.read_until(expected, reply_patience);
        EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
        EXPECT_EQ(body_of(reply), expected);
        sender.join();
        EXPECT_EQ(server.body_bytes_in_flight(), 0u);
    }
}

// A body that finds no room within the body time-out is refused as busy. The room
// is held by a draft that waits for the writer, which the test holds, so that no
// client's time-out runs for the holder meanwhile. The refusal is checked to be
// one for room, written whole and ended with an orderly close.
TEST_F(BodyBudget, ABodyThatFindsNoRoomWithinTheTimeOutIs503) {
    // Room for the draft and 1 MB: not for the body beside it.
    TestServer server(small_body_budget(std::chrono::seconds(5), body_size + body_size / 2));
    const auto draft = long_line_draft(customer(server));
    HeldWriter writer(server.state());
    HttpResult created;
    auto create = waiting_for_the_writer(server, draft, body_size - unreserved, created);

    RawConnection waiting{server.port()};
    const auto request = with_length(preview_body(body_size));
    std::jthread sender([&] { waiting.send(request); });
    wait_until_waiting(server);
    auto refused = waiting.read_to_end(reply_patience);
    EXPECT_EQ(status_line(refused), "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(refused.find("Retry-After: 1\r\n"), std::string::npos) << refused;
    EXPECT_EQ(body_of(refused), R"({"error_key":"error.server_busy"})");
    EXPECT_TRUE(waiting.closed());
    EXPECT_FALSE(waiting.reset()) << "the refusal ended with a reset";

    writer.let_go();
    create.join();
    EXPECT_EQ(created.status, 200) << created.body;
    EXPECT_TRUE(eventually([&] { return server.body_bytes_in_flight() == 0; }));
}

// The server keeps a body waiting for room for three fifths of its client's
// time-out; then its client sends the rest three fifths of that time-out after the
// room came (in time: it is answered), or never (too late: 400, the time-out
// counted from when the room came). Counted from when the body was asked for, as
// it was, the first would have been refused as late too. Every step keeps two
// fifths of the time-out (almost 5 s) to spare for a loaded machine.
TEST_F(BodyBudget, TheTimeABodyWaitsForRoomIsNotItsClientsLateness) {
    constexpr auto timeout = std::chrono::seconds(12);
    struct Case {
        const char* client;
        std::optional<std::chrono::seconds> rest_after_room;
        const char* status;
        bool answered;
    };
    const Case cases[] = {
        {"sends the rest in its own time", timeout * 3 / 5, "HTTP/1.1 200 OK", true},
        {"never sends the rest", std::nullopt, "HTTP/1.1 400 Bad Request", false},
    };
    const auto request = with_length(preview_body(body_size));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        TestServer server(small_body_budget(timeout));
        const auto expected = expected_reply(server);
        auto first = holding(server);

        RawConnection waiting{server.port()};
        std::jthread sender([&] { waiting.send(std::string_view(request).substr(0, request.size() - 1)); });
        wait_until_waiting(server);
        std::this_thread::sleep_for(timeout * 3 / 5);  // the server keeps it waiting
        send_last_byte(*first);
        EXPECT_EQ(body_of(first->read_until(expected, reply_patience)), expected);
        sender.join();  // the room came: all but its last byte are taken
        if (c.rest_after_room) {
            std::this_thread::sleep_for(*c.rest_after_room);  // a slow client, within its time
            send_last_byte(waiting);
        }
        auto reply = waiting.read_until(c.answered ? expected : "in time", reply_patience);
        EXPECT_EQ(status_line(reply), c.status);
        EXPECT_EQ(body_of(reply), c.answered ? expected
                                             : "Failed to buffer the request body: the body did not arrive in time");
    }
}

// A draft of many lines takes several times its body once read: while it waits
// for the writer, the budget counts its lines, not the text they were read from.
TEST_F(BodyBudget, TheRecordReadFromABodyHoldsRoomWhileItWaitsForTheWriter) {
    TestServer server(small_body_budget(unreached_timeout, 64u << 20));
    const auto draft = large_draft(customer(server));
    ASSERT_GT(record_bytes(draft), 4 * draft.size()) << "the lines take several times their text";

    HeldWriter writer(server.state());
    HttpResult created;
    auto create = waiting_for_the_writer(server, draft, record_bytes(draft) - unreserved, created);
    writer.let_go();
    create.join();
    EXPECT_EQ(created.status, 200) << created.body;
    EXPECT_TRUE(eventually([&] { return server.body_bytes_in_flight() == 0; })) << server.body_bytes_in_flight();
}

// Far more bodies at once than the budget holds (a draft waiting for the writer
// holds half of it, room for one body is left), each sent over a second and a
// half by its client: the server takes them one after another, and those it has
// no room for within the body time-out are refused as busy. None is refused as
// late: no client took longer than a sixth of it to send its body (the rest is a
// loaded machine's margin), and the time the server
// kept it waiting is the server's. (Counted from when each body was asked for, as
// it was, the one being read as the first time-out passed was refused as late.)
TEST_F(BodyBudget, ManyBodiesAtOnceAreAnsweredOrRefusedAsBusyNeverAsLate) {
    constexpr auto timeout = std::chrono::seconds(9);
    TestServer server(small_body_budget(timeout, 2 * body_size + 200'000));
    const auto expected = expected_reply(server);
    const auto draft = long_line_draft(customer(server));
    HeldWriter writer(server.state());
    HttpResult created;
    auto create = waiting_for_the_writer(server, draft, body_size - unreserved, created);

    const auto request = with_length(preview_body(body_size));
    std::vector<std::unique_ptr<RawConnection>> conns;
    std::vector<std::jthread> senders;
    for (int i = 0; i < 12; ++i) {
        conns.push_back(std::make_unique<RawConnection>(server.port()));
        senders.emplace_back([&request, conn = conns.back().get()] {
            constexpr std::size_t piece = 100'000;  // 2 MB in 1.5 s
            for (std::size_t at = 0; at < request.size() && conn->send(std::string_view(request).substr(at, piece));
                 at += piece)
                std::this_thread::sleep_for(75ms);
        });
    }
    std::map<std::string, int> answered;  // by status line, and the body of any other answer
    for (auto& conn : conns) {
        const auto reply = conn->read_until(expected, reply_patience);
        const auto status = status_line(reply);
        if (status == "HTTP/1.1 200 OK" && body_of(reply) == expected) {
            ++answered[status];
        } else if (status == "HTTP/1.1 503 Service Unavailable" && reply.find("Retry-After: 1\r\n") != std::string::npos &&
                   body_of(reply) == R"({"error_key":"error.server_busy"})") {
            ++answered[status];
        } else {
            ++answered[status + " " + body_of(reply)];
        }
    }
    EXPECT_EQ(answered["HTTP/1.1 200 OK"] + answered["HTTP/1.1 503 Service Unavailable"], 12)
        << ::testing::PrintToString(answered);
    EXPECT_GT(answered["HTTP/1.1 200 OK"], 0) << ::testing::PrintToString(answered);
    EXPECT_GT(answered["HTTP/1.1 503 Service Unavailable"], 0) << ::testing::PrintToString(answered);
    writer.let_go();
    create.join();
    EXPECT_EQ(created.status, 200) << created.body;
}

// A body that waits for room keeps its turn: one that came after it and would fit
// waits behind it, and both are answered once room frees.
TEST_F(BodyBudget, AWaitingBodyIsNotPassedByOnesThatCameLater) {
    TestServer server(small_body_budget(unreached_timeout));
    const auto expected = expected_reply(server);
    auto first = holding(server, 1'500'000);

    RawConnection large{server.port()};
    std::jthread large_sender([&] { large.send(with_length(preview_body(body_size))); });
    // Its first megabyte or so arrives; the rest waits for room.
    wait_until_waiting(server);
    RawConnection later{server.port()};
    std::jthread later_sender([&] { later.send(with_length(preview_body(300'000))); });
    wait_until_waiting(server, 2);  // the later one waits behind it

    EXPECT_EQ(later.read_until("\r\n\r\n", 500ms), "") << "the later body passed the waiting one";
    EXPECT_EQ(large.read_until("\r\n\r\n", 10ms), "");

    send_last_byte(*first);
    EXPECT_TRUE(first->read_until(expected, reply_patience).ends_with(expected));
    for (auto* conn : {&large, &later}) {
        auto reply = conn->read_until(expected, reply_patience);
        EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
        EXPECT_EQ(body_of(reply), expected);
    }
    large_sender.join();
    later_sender.join();
}

// Declared lengths reservation nothing: a budget spent by bodies that are declared and
// never sent in the old way holds nothing now, and small bodies never wait at all.
TEST_F(BodyBudget, SmallRequestsAreAnsweredBesideBodiesThatAreDeclaredAndNeverSent) {
    TestServer server([](web::StartupConfig& config) {
        config.limits.body_budget = budget;
        config.limits.body_timeout = std::chrono::seconds(60);
    });
    std::vector<std::unique_ptr<RawConnection>> withheld;
    for (std::size_t declared : {body_size, budget - body_size, body_size}) {
        withheld.push_back(std::make_unique<RawConnection>(server.port()));
        withheld.back()->send(head("Content-Length: " + std::to_string(declared) + "\r\n", "/api/v1/auth/login"));
    }
    std::this_thread::sleep_for(200ms);

    const auto started = std::chrono::steady_clock::now();
    const auto sid = server.login();
    auto created = server.post_json("/api/v1/relations", R"({"name":"Bakkerij De Korenschoof"})", session(sid));
    EXPECT_EQ(created.status, 200) << created.body;
    // Far below the body time-out, which a wait for room would have lasted.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "the small requests waited for room";
    EXPECT_EQ(server.body_bytes_in_flight(), 0u);
    EXPECT_EQ(server.bodies_waiting_for_room(), 0u);
}

// A chunked body declares no length: the room its next read may fill reaches
// beyond 64 KiB from its first byte on. Still, while what came of it is within
// its first 64 KiB it never waits, not even behind a body that waits for room.
TEST_F(BodyBudget, ASmallChunkedBodyIsAnsweredWhileALargeOneWaitsForRoom) {
    TestServer server(small_body_budget(unreached_timeout));
    const auto expected = expected_reply(server);
    auto held = holding(server);
    RawConnection waiting(server.port());
    const auto large = with_length(preview_body(body_size));
    std::jthread sender([&] { waiting.send(large); });
    wait_until_waiting(server);

    RawConnection small(server.port());
    small.send(chunked(preview_body(200)));
    auto reply = small.read_until(expected, reply_patience);
    EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
    EXPECT_EQ(body_of(reply), expected);
    EXPECT_EQ(server.bodies_waiting_for_room(), 1u);

    send_last_byte(*held);
    for (auto* conn : {held.get(), &waiting}) EXPECT_EQ(body_of(conn->read_until(expected, reply_patience)), expected);
}

// Bodies that have each taken part of the budget and all wait for more would wait
// for one another until their time-outs; the first in line goes on instead.
TEST_F(BodyBudget, BodiesThatAllWaitForRoomAreAnsweredOneAfterAnother) {
    TestServer server(small_body_budget(unreached_timeout));
    const auto expected = expected_reply(server);
    for (const auto& reply : previews_at_once(server, 4, expected)) {
        EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
        EXPECT_EQ(body_of(reply), expected);
    }
}

// The texts of a burst of bodies are kept for the bodies after it, beside the
// reservations within the budget, and freed once they have not been used for a while.
TEST_F(BodyBudget, TheTextsOfABurstAreKeptWithinTheBudget) {
    TestServer server(keeping_texts_for(std::chrono::hours(1)));
    send_burst(server);
    EXPECT_GT(server.body_bytes_kept(), 0u) << "the burst's texts were freed";
    EXPECT_LE(server.body_bytes_kept() + server.body_bytes_in_flight(), budget);
}

TEST_F(BodyBudget, TheTextsOfABurstAreFreedOnceUnused) {
    TestServer server(keeping_texts_for(50ms));
    send_burst(server);
    EXPECT_TRUE(eventually([&] { return server.body_bytes_kept() == 0; })) << server.body_bytes_kept();
}

// A client that sent its whole body and gave up while the body waited for room
// gets nothing done: its request is not run once the room comes.
TEST_F(BodyBudget, ARequestWhoseClientLeftWhileItsBodyWaitedIsNotRun) {
    // Room for the held body and a little more: not for the rest of a body of
    // 200,000 bytes beyond its first 64 KiB, which then waits in the server's
    // socket (its receive buffer takes all of it) together with the client's close.
    TestServer server(small_body_budget(unreached_timeout, body_size + 20'000));
    const auto expected = expected_reply(server);
    const auto abandoned_request = with_length(padded(R"({"name":"Abandoned"})", 200'000), "/api/v1/relations");
    auto first = holding(server);
    {
        RawConnection abandoned{server.port()};
        abandoned.send(abandoned_request);
        wait_until_waiting(server);
        abandoned.close_sending();
        ASSERT_TRUE(eventually([&] { return abandoned.sending_closed_and_taken(); }));
    }  // its body and its close have reached the server while the body waits for room
    send_last_byte(*first);
    EXPECT_TRUE(first->read_until(expected, reply_patience).ends_with(expected));
    // Once no body waits and none holds room, the abandoned one has been read and judged.
    EXPECT_TRUE(eventually(
        [&] { return server.bodies_waiting_for_room() == 0 && server.body_bytes_in_flight() == 0; }));
    EXPECT_EQ(server.scalar("SELECT count(*) FROM relations WHERE name = 'Abandoned'"), "0");

    // The same request from a client that stays is run.
    RawConnection stays{server.port()};
    stays.send(abandoned_request);
    EXPECT_EQ(status_line(stays.read_until("}", reply_patience)), "HTTP/1.1 200 OK");
    EXPECT_EQ(server.scalar("SELECT count(*) FROM relations WHERE name = 'Abandoned'"), "1");
}

}  // namespace
}  // namespace quorvane::testing
