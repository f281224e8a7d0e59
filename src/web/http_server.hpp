#pragma once
// The HTTP/1.1 listener: one coroutine per connection, requests one after another.
#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "http/app_state.hpp"
#include "http/router.hpp"
#include "web/static_files.hpp"

namespace quorvane::web {

// Request bodies above this size are refused with 413.
inline constexpr std::size_t body_limit = 2'097'152;

struct Application {
    std::shared_ptr<const http::AppState> state;
    std::shared_ptr<const http::Router> router;
    std::shared_ptr<const StaticFiles> static_files;
};

// Accepts connections forever; each one is served by a coroutine of its own.
boost::asio::awaitable<void> serve(boost::asio::ip::tcp::acceptor acceptor, Application app);

// Serves one connection until the peer closes it or a request says close.
boost::asio::awaitable<void> serve_connection(boost::asio::ip::tcp::socket socket, Application app);

}  // namespace quorvane::web
