#pragma once
// One step of reading a request from a connection: the bytes buffered already are
// parsed, and the socket is read until the parser gets on (a head completed, body
// bytes taken) or the read fails. The connection's place hears of every read that
// brought bytes, so that a client sending a byte at a time is seen to be sending.
//
//   place.waiting();
//   while (!parser.is_header_done())
//       if (auto ec = co_await read_heard(stream, buffer, parser, place)) ...;
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>

#include "web/connection_table.hpp"

namespace quorvane::web {

// The most that one read takes from the socket.
inline constexpr std::size_t one_read = 65536;

template <class Parser>
boost::asio::awaitable<boost::system::error_code> read_heard(boost::beast::tcp_stream& stream,
                                                             boost::beast::flat_buffer& buffer, Parser& parser,
                                                             ConnectionTable::Place& place) {
    namespace beast_http = boost::beast::http;
    boost::system::error_code ec;
    while (true) {
        if (buffer.size() > 0) {
            buffer.consume(parser.put(buffer.data(), ec));
            if (ec != beast_http::error::need_more) co_return ec;
            ec = {};
        }
        const auto size = boost::beast::read_size(buffer, one_read);
        if (size == 0) co_return beast_http::error::buffer_overflow;
        auto [read_ec, n] =
            co_await stream.async_read_some(buffer.prepare(size), boost::asio::as_tuple(boost::asio::use_awaitable));
        buffer.commit(n);
        if (n > 0) place.heard();
        if (read_ec == boost::asio::error::eof) {
            // A message cut off by the close is an error of the parser's own.
            if (!parser.got_some()) co_return beast_http::error::end_of_stream;
            parser.put_eof(ec);
            co_return ec;
        }
        if (read_ec) co_return read_ec;
    }
}

}  // namespace quorvane::web
