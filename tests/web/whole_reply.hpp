#pragma once
// Asks for one request on a raw connection and reads its reply whole (the head,
// then as many bytes as its Content-Length says), or tells what went wrong on
// the way: for the tests that count, under load, which clients got no whole reply.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "common/ascii_case.hpp"
#include "raw_connection.hpp"

namespace quorvane::testing {

// One reply as it came: its status line, head (field names in lower case) and
// body, or what went wrong on the way.
struct Taken {
    std::string status;
    std::string head;
    std::string body;
    std::string fault;  // empty when the reply came whole
};

inline Taken fault_of(std::string what) { return {"", "", "", std::move(what)}; }

// Reads the reply to what was sent on `conn` whole, waiting up to `patience` for
// each part of it.
inline Taken take_reply(RawConnection& conn, std::chrono::milliseconds patience = whole_reply_patience) {
    const auto head_end = conn.read_until("\r\n\r\n", patience).find("\r\n\r\n");
    if (head_end == std::string::npos) {
        const char* end = conn.closed() ? (conn.reset() ? "reset" : "closed") : "silent";
        return fault_of(fmt::format("no whole head ({}, {} bytes)", end, conn.received().size()));
    }
    const auto head = ascii_lower(conn.received().substr(0, head_end + 2));
    const auto field = head.find("\r\ncontent-length: ");
    if (field == std::string::npos) return fault_of("a head without Content-Length: " + head);
    const auto length = std::stoul(head.substr(field + 18));
    const auto whole = head_end + 4 + length;
    while (conn.received().size() < whole && conn.read_at_most(whole - conn.received().size(), patience) > 0) {
    }
    Taken taken{status_line(conn.received()), head, "", ""};
    if (conn.received().size() < whole) {
        taken.fault = fmt::format("{} and {} of {} body bytes, then {}", taken.status,
                                  conn.received().size() - head_end - 4, length, conn.closed() ? "a close" : "silence");
    } else {
        taken.body = conn.received().substr(head_end + 4, length);
    }
    conn.forget(std::min(whole, conn.received().size()));
    return taken;
}

// What is wrong with a 503 that came whole: empty for the documented refusal of
// a busy server (`Retry-After: 1`, "error.server_busy").
inline std::string unlike_busy_refusal(const Taken& taken) {
    if (taken.head.find("\r\nretry-after: 1\r\n") == std::string::npos) return "a 503 without Retry-After: 1";
    return taken.body == R"({"error_key":"error.server_busy"})" ? "" : "a 503 of " + taken.body;
}

// Sends `request` on `conn` and reads its reply whole.
inline Taken ask(RawConnection& conn, const std::string& request,
                 std::chrono::milliseconds patience = whole_reply_patience) {
    if (!conn.send(request)) return fault_of("the request could not be sent");
    return take_reply(conn, patience);
}

}  // namespace quorvane::testing
