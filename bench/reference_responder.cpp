// The yardstick for the health figure: the same listener stack as the server
// (Asio with one io_context over one thread per processor, a strand and a
// coroutine per connection, Beast's parser and serializer, TCP_NODELAY) answering
// every request with one fixed JSON object. No router, no state, no database.
// The yardstick for the body figure too: a body of a declared length is read
// with plain reads into one 64 KiB buffer and dropped before the answer.
//
//   reference_responder PORT
//
// Listens on 127.0.0.1:PORT and serves until SIGINT or SIGTERM.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Same size and shape as the server's health reply.
constexpr std::string_view reply_body = R"({"status":"ok","uptime_secs":0,"version":"0.0.0"})";

http::response<http::string_body> fixed_reply(bool keep_alive) {
    http::response<http::string_body> reply{http::status::ok, 11};
    reply.set(http::field::content_type, "application/json");
    reply.body() = std::string(reply_body);
    reply.keep_alive(keep_alive);
    reply.prepare_payload();
    return reply;
}

// Reads and drops the `declared` bytes of a body, what the head's read buffered
// first, then plain reads of 64 KiB; false when the connection failed.
asio::awaitable<bool> drop_body(beast::tcp_stream& stream, beast::flat_buffer& buffer, std::uint64_t declared) {
    const auto buffered = std::min<std::uint64_t>(declared, buffer.size());
    buffer.consume(static_cast<std::size_t>(buffered));
    std::uint64_t left = declared - buffered;
    std::vector<char> chunk(65536);
    while (left > 0) {
        const auto most = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        auto [ec, n] =
            co_await stream.async_read_some(asio::buffer(chunk.data(), most), asio::as_tuple(asio::use_awaitable));
        if (ec) co_return false;
        left -= n;
    }
    co_return true;
}

asio::awaitable<void> serve_connection(tcp::socket socket) {
    boost::system::error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    beast::tcp_stream stream{std::move(socket)};
    beast::flat_buffer buffer;
    while (true) {
        http::request_parser<http::empty_body> parser;
        parser.body_limit(boost::none);  // the body is read below, whatever its length
        auto [read_ec, n] =
            co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        if (read_ec) break;
        if (!co_await drop_body(stream, buffer, parser.content_length().value_or(0))) break;
        bool keep_alive = parser.get().keep_alive();
        auto reply = fixed_reply(keep_alive);
        auto [write_ec, m] = co_await http::async_write(stream, reply, asio::as_tuple(asio::use_awaitable));
        if (write_ec || !keep_alive) break;
    }
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

asio::awaitable<void> serve(tcp::acceptor acceptor) {
    auto executor = co_await asio::this_coro::executor;
    while (true) {
        auto [ec, socket] =
            co_await acceptor.async_accept(asio::make_strand(executor), asio::as_tuple(asio::use_awaitable));
        if (ec) continue;
        auto connection_executor = socket.get_executor();
        asio::co_spawn(connection_executor, serve_connection(std::move(socket)), asio::detached);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    asio::io_context io{static_cast<int>(threads)};
    auto port = static_cast<unsigned short>(std::atoi(argv[1]));
    tcp::acceptor acceptor{io, tcp::endpoint{asio::ip::make_address("127.0.0.1"), port}};
    asio::signal_set signals{io, SIGINT, SIGTERM};
    signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
    asio::co_spawn(io, serve(std::move(acceptor)), asio::detached);

    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) workers.emplace_back([&] { io.run(); });
    for (auto& worker : workers) worker.join();
    return 0;
}
