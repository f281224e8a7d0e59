#pragma once
// One step of reading a request from a connection: the bytes buffered already are
// parsed, and the socket is read until the parser gets on (a head completed, body
// bytes taken) or the read fails. The connection's slot is told of every read that
// brought bytes, so that a client sending a byte at a time is seen to be sending.
// A head is read in small reads (an idle connection keeps a small buffer); a body
// in reads of up to `one_read`, and bytes that wait in the socket already are
// taken at once, without a round through the I/O loop.
//
// The framing of a chunked body is bounded, since the parser keeps it in the
// buffer until it is whole: a chunk line (size and extensions) longer than
// `max_chunk_line` fails the read with `bad_chunk`, a trailer section longer than
// `max_trailer_section` (or a trailer field the parser cannot hold) with
// `header_limit`. What the buffer holds beyond the body is therefore one read at
// most beyond these bounds.
//
//   RequestParser parser; bound_chunk_lines(parser);
//   slot.reading();
//   while (!parser.is_header_done())
//       if (auto ec = co_await read_counted(stream, buffer, parser, slot)) ...;
#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>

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
// The longest chunk line taken, and the longest trailer section.
inline constexpr std::size_t max_chunk_line = 16 * 1024;
inline constexpr std::size_t max_trailer_section = 16 * 1024;

// The size of the trailer section (its field lines with their line ends) after
// the last chunk's line, whose extensions end at `line_end`. The parser calls its
// chunk callback for the last chunk only once the whole section is among the
// bytes it was given, and hands it the extensions as a view into those bytes; the
// section ends at the first "\r\n\r\n" from the line's own end on, so no byte
// past that end is read.
inline std::size_t trailer_section_size(const char* line_end) {
    const char* at = line_end;
    while (!(at[0] == '\r' && at[1] == '\n' && at[2] == '\r' && at[3] == '\n')) ++at;
    return static_cast<std::size_t>(at - line_end);
}

// Refuses a chunk line that the parser has whole in its buffer and that is
// longer than `max_chunk_line`, and a trailer section it has whole that is longer
// than `max_trailer_section`. Before the body is read.
template <class Parser>
void bound_chunk_lines(Parser& parser) {
    namespace beast_http = boost::beast::http;
    // The parser keeps a reference to a callback that outlives it; this one holds nothing.
    static auto bound = [](std::uint64_t size, std::string_view extensions, boost::system::error_code& ec) {
        if (extensions.size() > max_chunk_line)
            ec = beast_http::error::bad_chunk_extension;
        else if (size == 0 && trailer_section_size(extensions.data() + extensions.size()) > max_trailer_section)
            ec = beast_http::error::header_limit;
    };
    parser.on_chunk_header(bound);
}

// The fault of what a parser of a chunked body left unparsed in `pending` while it
// waits for more: a chunk line or trailer section beyond its bound. `pending`
// starts at the end of the last chunk's data.
inline boost::system::error_code unparsed_framing_fault(std::string_view pending) {
    namespace beast_http = boost::beast::http;
    if (pending.starts_with("\r\n")) pending.remove_prefix(2);
    const auto line_end = pending.find("\r\n");
    if (line_end == std::string_view::npos)
        return pending.size() > max_chunk_line ? beast_http::error::bad_chunk : boost::system::error_code{};
    // The last chunk's line is whole: the parser waits for the end of the trailers.
    // A section within the bound ends, with the blank line after it, within two
    // bytes more than the bound: more than one byte beyond it without that end
    // is a section too large.
    return pending.size() - line_end - 2 > max_trailer_section + 1 ? beast_http::error::header_limit
                                                                   : boost::system::error_code{};
}

// How much one read of a body takes: up to `one_read`, whatever room the buffer
// has spare (the parser's own step would be 512 bytes after a head).
inline std::size_t body_read_size(const boost::beast::flat_buffer& buffer) {
    return std::min(one_read, buffer.max_size() - buffer.size());
}

// The size of the next read into `buffer` for `parser`: small for a head, large
// for a body.
template <class Parser>
std::size_t next_read_size(const boost::beast::flat_buffer& buffer, const Parser& parser) {
    return parser.is_header_done() ? body_read_size(buffer) : boost::beast::read_size(buffer, one_read);
}

// Gives back the room a buffer grew to for the large reads of a body, once the
// body is read, so that a connection between requests keeps a small buffer.
inline void keep_small(boost::beast::flat_buffer& buffer) {
    if (buffer.capacity() > one_read / 4) buffer.shrink_to_fit();
}

// Reads what the client sent into `buffers`: at once when bytes wait in the
// socket already, else as soon as some come. Taking waiting bytes straight away
// spares a round through the I/O loop, which would hand every read to another
// thread; the socket is put into non-blocking mode for it, so the first try
// never blocks. Only when nothing was there does the connection's `slot` (if
// any) wait for its client, until the bytes come. A connection evicted has
// nothing more to wait for: the read fails as cancelled, at once or when the eviction
// cancels it, and `slot->evicted()` tells why.
template <class MutableBuffers>
boost::asio::awaitable<std::pair<boost::system::error_code, std::size_t>> read_arrived(boost::beast::tcp_stream& stream,
                                                                                       const MutableBuffers& buffers,
                                                                                       ConnectionTable::Slot* slot) {
    auto& socket = stream.socket();
    boost::system::error_code ec;
    if (!socket.non_blocking()) socket.non_blocking(true, ec);
    const std::size_t n = ec ? 0 : socket.read_some(buffers, ec);
    if (!ec || (ec != boost::asio::error::would_block && ec != boost::asio::error::try_again))
        co_return std::pair{ec, n};
    if (slot && !slot->waiting())
        co_return std::pair{boost::system::error_code(boost::asio::error::operation_aborted), 0};
    auto [read_ec, read] = co_await stream.async_read_some(buffers, boost::asio::as_tuple(boost::asio::use_awaitable));
    if (slot) slot->reading();
    co_return std::pair{read_ec, read};
}

template <class Parser>
boost::system::error_code put_buffered(boost::beast::flat_buffer& buffer, Parser& parser) {
    namespace beast_http = boost::beast::http;
    boost::system::error_code ec;
    try {
        buffer.consume(parser.put(buffer.data(), ec));
    } catch (const std::length_error&) {
        return beast_http::error::header_limit;  // a trailer field longer than the parser holds
    }
    if (ec == beast_http::error::need_more && parser.is_header_done()) {
        const auto data = buffer.data();
        if (auto fault = unparsed_framing_fault({static_cast<const char*>(data.data()), data.size()})) return fault;
    }
    return ec;
}

template <class Parser>
boost::asio::awaitable<boost::system::error_code> read_counted(boost::beast::tcp_stream& stream,
                                                             boost::beast::flat_buffer& buffer, Parser& parser,
                                                             ConnectionTable::Slot& slot) {
    namespace beast_http = boost::beast::http;
    boost::system::error_code ec;
    while (true) {
        if (buffer.size() > 0) {
            ec = put_buffered(buffer, parser);
            if (ec != beast_http::error::need_more) co_return ec;
            ec = {};
        }
        const auto size = next_read_size(buffer, parser);
        if (size == 0) co_return beast_http::error::buffer_overflow;
        const auto space = buffer.prepare(size);
        auto [read_ec, n] = co_await read_arrived(stream, space, &slot);
        buffer.commit(n);
        if (n > 0) slot.received(n);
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
