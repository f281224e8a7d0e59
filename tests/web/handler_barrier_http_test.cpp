// The router's barrier through the real listener: a handler that throws is
// answered with 500 "error.internal", logged once with its method and route, and
// the connection it came on goes on serving requests.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http/router.hpp"
#include "support/log_capture.hpp"
#include "support/test_server.hpp"
#include "web/http_server.hpp"

namespace quorvane::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace beast_http = boost::beast::http;
using tcp = asio::ip::tcp;

// Serves one router with the real listener on 127.0.0.1 (port chosen by the OS).
class RouterServer {
public:
    explicit RouterServer(http::Router router) : static_root_(make_temp_dir()) {
        tcp::acceptor acceptor{io_, tcp::endpoint{asio::ip::make_address("127.0.0.1"), 0}};
        port_ = acceptor.local_endpoint().port();
        auto state = std::make_shared<http::AppState>();
        state->blocking = io_.get_executor();
        web::Application app{state, std::make_shared<const http::Router>(std::move(router)),
                             std::make_shared<const web::StaticFiles>(static_root_)};
        asio::co_spawn(io_, web::serve(std::move(acceptor), std::move(app)), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~RouterServer() {
        io_.stop();
        thread_.join();
        std::error_code ignored;
        std::filesystem::remove_all(static_root_, ignored);
    }
    RouterServer(const RouterServer&) = delete;
    RouterServer& operator=(const RouterServer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    std::filesystem::path static_root_;
    asio::io_context io_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// One keep-alive client connection: each request is sent after the previous reply was read.
class Connection {
public:
    explicit Connection(std::uint16_t port) : stream_(io_) {
        stream_.connect(tcp::endpoint{asio::ip::make_address("127.0.0.1"), port});
    }

    HttpResult send(http::verb method, const std::string& target) {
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
    asio::io_context io_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
};

asio::awaitable<http::Reply> fine(const http::AppState&, http::Request&) {
    co_return http::text_reply(http::status::ok, "fine");
}

// A route that throws, and the log line it must leave.
struct Thrower {
    std::string what;
    http::verb method;
    std::string pattern;
    std::string target;
    http::Handler handler;
    std::string logged;
};

std::vector<Thrower> throwers() {
    return {
        {"a std exception", http::verb::get, "/boom/:id", "/boom/7",
         [](const http::AppState&, http::Request&) -> asio::awaitable<http::Reply> {
             throw std::runtime_error("disk on fire");
             co_return http::text_reply(http::status::ok, "unreached");
         },
         "handler of GET /boom/:id failed: disk on fire"},
        {"a std exception after the handler was suspended", http::verb::put, "/later", "/later",
         [](const http::AppState&, http::Request&) -> asio::awaitable<http::Reply> {
             co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
             throw std::logic_error("resumed and failed");
         },
         "handler of PUT /later failed: resumed and failed"},
        {"an exception of no std type", http::verb::post, "/odd", "/odd",
         [](const http::AppState&, http::Request&) -> asio::awaitable<http::Reply> {
             throw 42;
             co_return http::text_reply(http::status::ok, "unreached");
         },
         "handler of POST /odd failed: unknown exception"},
        {"a handler that throws before it gives an awaitable", http::verb::delete_, "/eager/:id", "/eager/x",
         [](const http::AppState&, http::Request&) -> asio::awaitable<http::Reply> {
             throw std::out_of_range("no such slot");
         },
         "handler of DELETE /eager/:id failed: no such slot"},
    };
}

// The ERROR lines of a captured log.
std::vector<std::string> error_lines(const std::string& log) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        auto line = log.substr(start, end - start);
        if (line.find(" ERROR ") != std::string::npos) out.push_back(line);
    }
    return out;
}

TEST(HandlerBarrier, AThrowingHandlerGets500ALogLineAndTheConnectionServesOn) {
    http::Router router;
    router.get("/fine", http::Caller::none, fine);
    for (auto& t : throwers()) router.route(t.method, t.pattern, http::Caller::none, t.handler);
    RouterServer server{std::move(router)};
    Connection connection{server.port()};

    for (const auto& t : throwers()) {
        SCOPED_TRACE(t.what);
        LogCapture log;
        auto failed = connection.send(t.method, t.target);
        EXPECT_EQ(failed.status, 500);
        EXPECT_EQ(failed.body, R"({"error_key":"error.internal"})");
        EXPECT_EQ(failed.header("content-type"), "application/json");
        EXPECT_NE(failed.header("connection"), "close");

        const auto errors = error_lines(log.text());
        ASSERT_EQ(errors.size(), 1u) << log.text();
        EXPECT_TRUE(errors[0].ends_with(" ERROR quorvane_api: " + t.logged)) << errors[0];

        // The same connection answers the next request.
        auto next = connection.send(http::verb::get, "/fine");
        EXPECT_EQ(next.status, 200);
        EXPECT_EQ(next.body, "fine");
    }
}

}  // namespace
}  // namespace quorvane::testing
