#pragma once
// The body of the request a connection is serving, read when the handler asks for
// it: a declared length above the limit is refused without reading a byte. The
// body's room is reserved from the bodies' budget as its bytes arrive, never for a
// length that is only declared: before each read, the room that read can fill.
// A body's first 64 KiB never wait for room (the connection cap bounds what such
// bodies hold); beyond them a step waits its turn, in the order the steps came.
// Two clocks run: the server may keep a request waiting for room for the body
// time-out in all, and the body is refused as busy when no room comes within it;
// its client has the body time-out to send the body, the time the server kept it
// waiting not counted, and a body that does not arrive within that is refused as
// unreadable: its reads are cancelled, not its connection, so that the refusal can
// still be written. A body that waited is refused as unreadable when its client
// has closed the connection meanwhile, so that an abandoned request is never run.
// What the handler makes of the body and keeps (http::BodyReader::hold) holds room
// beside it in the same budget, in the same line, within the same time for room.
// `Expect: 100-continue` is answered when the handler asks for the body. What no
// handler read is dropped as it arrives before the next request, never buffered
// whole, and only as far as a handler would have read it: within the largest body
// a handler takes (a larger declared length closes the connection after the reply)
// and within the body time-out. Once the reply is made, the body's text goes back
// to the budget with its reservation, kept there for a later body (or freed), so that
// bodies one after another reuse the same memory.
//
//   RequestParser parser; ...                   // declared before the reader
//   RequestBody body{stream, buffer, parser, bodies, timeout, slot, clock};   // after the header is read
//   http::Request req{...}; req.body_reader = &body;
//   ... handle; body.release(); write the reply (keep-alive only when body.allows_next_request()) ...
//   switch (co_await body.discard_unread()) ...   // refused: close, draining body.still_to_come() at most
#include <chrono>
#include <cstdint>
#include <optional>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "http/message.hpp"
#include "web/connection_clock.hpp"
#include "web/connection_table.hpp"
#include "web/memory_budget.hpp"

namespace quorvane::web {

using RequestParser = boost::beast::http::request_parser<http::RequestText>;

// The part of every body that never waits for room in the bodies' budget.
inline constexpr std::size_t unreserved_body = 64 * 1024;

// A body that drops its bytes as they arrive (a string body would reserve the
// whole declared length first).
struct DroppedBody {
    struct value_type {};
    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type&) {}
        void init(const boost::optional<std::uint64_t>&, boost::beast::error_code& ec) { ec = {}; }
        template <class Buffers>
        std::size_t put(const Buffers& buffers, boost::beast::error_code& ec) {
            ec = {};
            return boost::beast::buffer_bytes(buffers);
        }
        void finish(boost::beast::error_code& ec) { ec = {}; }
    };
};

// What a client still sends of the body it declared, `remaining` by its parser,
// beyond the `buffered` bytes already read; empty when it declared none (chunked).
inline std::optional<std::uint64_t> beyond_buffered(boost::optional<std::uint64_t> remaining, std::size_t buffered) {
    if (!remaining) return std::nullopt;
    return *remaining > buffered ? *remaining - buffered : 0;
}

class RequestBody final : public http::BodyReader {
public:
    // What became of a body no handler read: dropped whole (the connection goes
    // on), broken off (the connection failed: it closes), or refused (beyond what
    // a handler reads, not in time, or framed wrongly: the connection closes once
    // it has drained what its client still sends).
    enum class Unread { dropped, broken, refused };

    // From when a handler asks for the body, its client has `timeout` to send it
    // (under the connection's `clock`), the time it waits for room not counted, and
    // the request waits for room `timeout` at most in all; the connection's `slot`
    // hears of the bytes as they come.
    RequestBody(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer, RequestParser& parser,
                MemoryBudget& bodies, std::chrono::steady_clock::duration timeout, ConnectionTable::Slot& slot,
                ConnectionClock& clock);
    ~RequestBody() override;
    RequestBody(const RequestBody&) = delete;
    RequestBody& operator=(const RequestBody&) = delete;

    boost::asio::awaitable<Read> read_all(std::size_t limit) override;
    std::size_t held() const override { return held_; }
    bool hold(std::size_t bytes) override;
    boost::asio::awaitable<bool> wait_to_hold(std::size_t bytes) override;
    void free_text() override;

    // Whether the connection can carry another request after this reply: not when
    // the body was refused or broke off, nor when the client still waits for a
    // 100 Continue it will not get (it may or may not send the body now), nor when
    // no handler read a body that declares more than a handler takes.
    bool allows_next_request() const;
    // Reads and drops the rest of a body no handler read, within the bounds of a
    // body that is read.
    boost::asio::awaitable<Unread> discard_unread();
    // What the client may still send of this body beyond what is buffered: the rest
    // of its declared length; empty when it declared none (chunked).
    std::optional<std::uint64_t> still_to_come() const;
    // Frees the body that was read and gives its room back (once the reply is made;
    // destroying the reader does it too).
    void release();

private:
    enum class State { unread, complete, refused };
    using Clock = std::chrono::steady_clock;

    boost::asio::awaitable<bool> send_continue();
    // Gives the text room for all that the next read can add to it, reserved from
    // the budget beyond its first 64 KiB, waiting for it if need be; false when
    // none came.
    boost::asio::awaitable<bool> make_room(std::size_t limit);
    // Reserves what a text of `room` bytes needs beyond what the body holds: at once
    // (false when it would have to wait), or waiting (false when no room came).
    bool reserve_at_once(std::size_t room);
    boost::asio::awaitable<bool> reserve_room(std::size_t room);
    // Waits in line for `step` more bytes of room, within what is left of the time
    // the request may wait for room; the client's time stands still meanwhile.
    boost::asio::awaitable<bool> wait_for_room(std::size_t step);
    boost::asio::awaitable<Read> read_body(std::size_t limit);
    // Whether the client has closed its end of the connection (after its body).
    bool client_gone();
    Read refuse(Outcome outcome, std::string text = {});

    boost::beast::tcp_stream& stream_;
    boost::beast::flat_buffer& buffer_;
    RequestParser& parser_;
    // Takes over from `parser_` to drop a body no handler read.
    std::optional<boost::beast::http::request_parser<DroppedBody>> sink_;
    MemoryBudget& bodies_;
    const Clock::duration timeout_;
    ConnectionTable::Slot& slot_;
    ConnectionClock& clock_;
    MemoryBudget::Reservation reservation_;
    State state_;
    bool continue_pending_;
    bool waited_ = false;  // a step of the body waited for room
    // What is left of the time the request may wait for room, and by when its
    // client must have sent the body (later by every wait for room).
    Clock::duration room_time_left_;
    Clock::time_point client_deadline_{};
    // The text, once read, and what the handler made of it.
    std::size_t held_;
};

}  // namespace quorvane::web
