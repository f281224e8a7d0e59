#include "web/http_server.hpp"

#include <array>
#include <chrono>
#include <fstream>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "common/blocking.hpp"
#include "common/log.hpp"

namespace quorvane::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

constexpr auto idle_timeout = std::chrono::seconds(120);
constexpr auto write_timeout = std::chrono::seconds(60);
constexpr auto target = "quorvane";

using Outcome = std::variant<http::Reply, StaticReply>;

// Splits the request target into the raw path and the raw query.
std::pair<std::string_view, std::string_view> split_target(std::string_view target_text) {
    auto q = target_text.find('?');
    if (q == std::string_view::npos) return {target_text, {}};
    return {target_text.substr(0, q), target_text.substr(q + 1)};
}

asio::awaitable<Outcome> handle(const Application& app, const http::HttpRequest& request) {
    auto [path, query] = split_target(request.target());
    if (auto match = app.router->match(path)) {
        http::Request req{request, path, query, match->params};
        co_return co_await app.router->dispatch(*app.state, req, *match);
    }
    // No route: the static front end answers, read on the blocking pool.
    co_return co_await run_blocking(app.state->blocking, [&] { return app.static_files->resolve(request, path); });
}

asio::awaitable<bool> write_file(beast::tcp_stream& stream, const FileSpan& span, asio::any_io_executor blocking) {
    std::ifstream file;
    std::vector<char> chunk(StaticFiles::chunk_size);
    std::uint64_t left = span.length;
    bool opened = false;
    while (left > 0) {
        auto got = co_await run_blocking(blocking, [&]() -> std::streamsize {
            if (!opened) {
                file.open(span.path, std::ios::binary);
                file.seekg(static_cast<std::streamoff>(span.offset));
                opened = true;
            }
            file.read(chunk.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(left, chunk.size())));
            return file.gcount();
        });
        if (got <= 0) co_return false;  // the file shrank under us: cut the connection
        stream.expires_after(write_timeout);
        auto [ec, n] = co_await asio::async_write(stream, asio::buffer(chunk.data(), static_cast<std::size_t>(got)),
                                                  asio::as_tuple(asio::use_awaitable));
        if (ec) co_return false;
        left -= static_cast<std::uint64_t>(n);
    }
    co_return true;
}

// Writes an outcome; false when the connection must close.
asio::awaitable<bool> write_outcome(beast::tcp_stream& stream, Outcome& outcome, bool keep_alive,
                                    asio::any_io_executor blocking) {
    stream.expires_after(write_timeout);
    if (auto* reply = std::get_if<http::Reply>(&outcome)) {
        reply->keep_alive(keep_alive);
        auto [ec, n] = co_await beast_http::async_write(stream, *reply, asio::as_tuple(asio::use_awaitable));
        co_return !ec && keep_alive;
    }
    auto& file_reply = std::get<StaticReply>(outcome);
    beast_http::response<beast_http::empty_body> head{std::move(file_reply.header)};
    head.keep_alive(keep_alive);
    beast_http::response_serializer<beast_http::empty_body> serializer{head};
    auto [ec, n] = co_await beast_http::async_write_header(stream, serializer, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return false;
    if (file_reply.file && !co_await write_file(stream, *file_reply.file, blocking)) co_return false;
    co_return keep_alive;
}

asio::awaitable<void> write_refusal(beast::tcp_stream& stream, http::status status, std::string_view text) {
    auto reply = http::text_reply(status, text);
    reply.keep_alive(false);
    stream.expires_after(write_timeout);
    co_await beast_http::async_write(stream, reply, asio::as_tuple(asio::use_awaitable));
}

// After a refusal the client may still be sending its body. Closing at once would
// reset the connection and could destroy the reply before the client reads it, so
// the rest is read and dropped for a short, bounded while.
asio::awaitable<void> drain_unread(beast::tcp_stream& stream) {
    boost::system::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    std::array<char, 16384> sink{};
    std::size_t left = 2 * body_limit;
    stream.expires_after(std::chrono::seconds(2));
    while (left > 0) {
        auto [read_ec, n] = co_await stream.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
        if (read_ec) break;
        left -= std::min(left, n);
    }
}

bool per_connection_error(const boost::system::error_code& ec) {
    return ec == asio::error::connection_refused || ec == asio::error::connection_aborted ||
           ec == asio::error::connection_reset;
}

}  // namespace

asio::awaitable<void> serve_connection(tcp::socket socket, Application app) {
    boost::system::error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    if (ec) log::trace(target, "failed to set TCP_NODELAY: {}", ec.message());
    beast::tcp_stream stream{std::move(socket)};
    beast::flat_buffer buffer;
    while (true) {
        beast_http::request_parser<beast_http::string_body> parser;
        parser.body_limit(body_limit);
        stream.expires_after(idle_timeout);
        auto [read_ec, n] = co_await beast_http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        if (read_ec == beast_http::error::body_limit) {
            co_await write_refusal(stream, http::status::payload_too_large,
                                   "Failed to buffer the request body: length limit exceeded");
            co_await drain_unread(stream);
            break;
        }
        if (read_ec == beast_http::error::end_of_stream || read_ec == asio::error::eof ||
            read_ec == beast::error::timeout || read_ec == asio::error::connection_reset) {
            break;
        }
        if (read_ec) {
            // Bytes were read but they are no HTTP/1.1 request.
            if (buffer.size() > 0 || parser.got_some()) co_await write_refusal(stream, http::status::bad_request, "");
            break;
        }
        http::HttpRequest request = parser.release();
        bool keep_alive = request.keep_alive();
        Outcome outcome = co_await handle(app, request);
        if (!co_await write_outcome(stream, outcome, keep_alive, app.state->blocking)) break;
    }
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

asio::awaitable<void> serve(tcp::acceptor acceptor, Application app) {
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer pause{executor};
    while (true) {
        auto [ec, socket] =
            co_await acceptor.async_accept(asio::make_strand(executor), asio::as_tuple(asio::use_awaitable));
        if (ec) {
            if (per_connection_error(ec)) continue;
            log::error(target, "accept error: {}", ec.message());
            pause.expires_after(std::chrono::seconds(1));
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        auto conn_executor = socket.get_executor();
        asio::co_spawn(conn_executor, serve_connection(std::move(socket), app), asio::detached);
    }
}

}  // namespace quorvane::web
