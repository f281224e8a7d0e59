#pragma once
// The body of the request a connection is serving, read when the handler asks for
// it: a declared length above the limit is refused without reading a byte; the
// body's room is claimed from the bodies' budget before its bytes are read (the
// declared length at once, a chunked body step by step as it grows), waiting for
// room until the body time-out and refused as busy when none comes;
// `Expect: 100-continue` is answered once the room is there. What no handler
// read is dropped as it arrives before the next request, never buffered whole.
// The body is freed, and then its claim given back, once the reply is made.
//
//   RequestParser parser; ...                   // declared before the reader
//   RequestBody body{stream, buffer, parser, bodies, timeout};   // after the header is read
//   http::Request req{...}; req.body_reader = &body;
//   ... handle; body.release(); write the reply (keep-alive only when body.allows_next_request()) ...
//   if (!co_await body.discard_unread()) close;
#include <chrono>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "http/message.hpp"
#include "web/memory_budget.hpp"

namespace quorvane::web {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

class RequestBody final : public http::BodyReader {
public:
    // The body is read within `timeout` from when a handler asks for it, its wait
    // for room included.
    RequestBody(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer, RequestParser& parser,
                MemoryBudget& bodies, std::chrono::steady_clock::duration timeout);
    ~RequestBody() override;
    RequestBody(const RequestBody&) = delete;
    RequestBody& operator=(const RequestBody&) = delete;

    boost::asio::awaitable<Read> read_all(std::size_t limit) override;

    // Whether the connection can carry another request after this reply: not when
    // the body was refused or broke off, nor when the client still waits for a
    // 100 Continue it will not get (it may or may not send the body now).
    bool allows_next_request() const;
    // Reads and drops the rest of a body no handler read; false when it broke off.
    boost::asio::awaitable<bool> discard_unread();
    // Frees the body that was read and gives its room back (once the reply is made;
    // destroying the reader does it too).
    void release();

private:
    enum class State { unread, complete, refused };
    using Clock = std::chrono::steady_clock;

    boost::asio::awaitable<bool> send_continue();
    // Claims room for all that the next read can add to the body, waiting for it
    // until `deadline`; false when none came.
    boost::asio::awaitable<bool> claim_room(std::size_t limit, Clock::time_point deadline);
    boost::asio::awaitable<Read> read_claimed(std::size_t limit, Clock::time_point deadline);
    Read refuse(Outcome outcome, std::string text = {});

    boost::beast::tcp_stream& stream_;
    boost::beast::flat_buffer& buffer_;
    RequestParser& parser_;
    MemoryBudget& bodies_;
    const Clock::duration timeout_;
    MemoryBudget::Claim claim_;
    State state_;
    bool continue_pending_;
};

}  // namespace quorvane::web
