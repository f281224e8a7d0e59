#pragma once
// The body of the request a connection is serving, read when the handler asks for
// it: `Expect: 100-continue` is answered just before, a declared length above the
// limit is refused without reading a byte, and what no handler read is dropped as
// it arrives before the next request, never buffered whole.
//
//   RequestBody body{stream, buffer, parser};   // after the header is read
//   http::Request req{...}; req.body_reader = &body;
//   ... handle, write the reply (keep-alive only when body.allows_next_request()) ...
//   if (!co_await body.discard_unread()) close;
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "http/message.hpp"

namespace quorvane::web {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

class RequestBody final : public http::BodyReader {
public:
    RequestBody(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer, RequestParser& parser);

    boost::asio::awaitable<Read> read_all(std::size_t limit) override;

    // Whether the connection can carry another request after this reply: not when
    // the body was refused or broke off, nor when the client still waits for a
    // 100 Continue it will not get (it may or may not send the body now).
    bool allows_next_request() const;
    // Reads and drops the rest of a body no handler read; false when it broke off.
    boost::asio::awaitable<bool> discard_unread();

private:
    enum class State { unread, complete, refused };

    boost::asio::awaitable<bool> send_continue();

    boost::beast::tcp_stream& stream_;
    boost::beast::flat_buffer& buffer_;
    RequestParser& parser_;
    State state_;
    bool continue_pending_;
};

}  // namespace quorvane::web
