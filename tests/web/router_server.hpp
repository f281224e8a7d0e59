#pragma once
// The real listener (web::serve) serving one router on 127.0.0.1 (port chosen by
// the OS), and a keep-alive client that sends one request after the other.
//
//   RouterServer server{std::move(router), {.threads = 2, .blocking = pool.get_executor()}};
//   KeptAliveClient client{server.port()};
//   auto reply = client.send(http::verb::get, "/fine");
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/reply_files.hpp"
#include "http/router.hpp"
#include "support/test_server.hpp"
#include "web/connection_table.hpp"
#include "web/http_server.hpp"

namespace quorvane::testing {

struct RouterServerOptions {
    unsigned threads = 1;
    // Where blocking work runs; empty: on the I/O threads themselves.
    std::optional<boost::asio::any_io_executor> blocking = std::nullopt;
    // The table of connections; empty: the listener makes its own.
    std::shared_ptr<web::ConnectionTable> connections = nullptr;
    web::ServerLimits limits = {};
    // Where large replies go on past their budget; none: they are refused there.
    std::shared_ptr<http::ReplyFiles> reply_files = nullptr;
};

class RouterServer {
public:
    explicit RouterServer(http::Router router, RouterServerOptions options = {}) : static_root_(make_temp_dir()) {
        namespace asio = boost::asio;
        using tcp = asio::ip::tcp;
        tcp::acceptor acceptor{io_, tcp::endpoint{asio::ip::make_address("127.0.0.1"), 0}};
        port_ = acceptor.local_endpoint().port();
        auto state = std::make_shared<http::AppState>();
        state->blocking = options.blocking.value_or(io_.get_executor());
        web::Application app{state, std::make_shared<const http::Router>(std::move(router)),
                             std::make_shared<const http::StaticFiles>(static_root_)};
        app.connections = std::move(options.connections);
        app.limits = options.limits;
        app.reply_files = std::move(options.reply_files);
        asio::co_spawn(io_, web::serve(std::move(acceptor), std::move(app)), asio::detached);
        for (unsigned i = 0; i < options.threads; ++i) threads_.emplace_back([this] { io_.run(); });
    }
    ~RouterServer() {
        io_.stop();
        for (auto& thread : threads_) thread.join();
        std::error_code ignored;
        std::filesystem::remove_all(static_root_, ignored);
    }
    RouterServer(const RouterServer&) = delete;
    RouterServer& operator=(const RouterServer&) = delete;

    std::uint16_t port() const { return port_; }
    const std::filesystem::path& static_root() const { return static_root_; }

private:
    std::filesystem::path static_root_;
    boost::asio::io_context io_;
    std::uint16_t port_ = 0;
    std::vector<std::thread> threads_;
};

// One keep-alive client connection: each request is sent after the previous reply was read.
class KeptAliveClient {
public:
    explicit KeptAliveClient(std::uint16_t port) : stream_(io_) {
        namespace asio = boost::asio;
        stream_.connect(asio::ip::tcp::endpoint{asio::ip::make_address("127.0.0.1"), port});
    }

    HttpResult send(http::verb method, const std::string& target) {
        namespace beast_http = boost::beast::http;
        beast_http::request<beast_http::empty_body> req{method, target, 11};
        req.set(http::field::host, "127.0.0.1");
        beast_http::write(stream_, req);
        beast_http::response<beast_http::string_body> res;
        beast_http::read(stream_, buffer_, res);
        HttpResult result{static_cast<int>(res.result_int()), res.body(), {}};
        for (const auto& field : res)
            result.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        return result;
    }

private:
    boost::asio::io_context io_;
    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
};

}  // namespace quorvane::testing
