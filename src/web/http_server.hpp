#pragma once
// The HTTP/1.1 listener: one coroutine per connection, requests one after another.
#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "http/app_state.hpp"
#include "http/router.hpp"
#include "web/static_files.hpp"

namespace quorvane::web {

// What the listener holds at most, so that many clients, or slow ones, cannot
// take the server's memory: beyond a limit a client is answered 503 at once.
struct ServerLimits {
    std::size_t max_connections = 2048;
    std::size_t header_bytes = 8192;            // a larger request head is answered 431
    std::size_t large_reply = 1u << 20;         // a reply this large claims from the budget
    std::size_t reply_budget = 256u << 20;      // large replies being written, in bytes
};

struct Application {
    std::shared_ptr<const http::AppState> state;
    std::shared_ptr<const http::Router> router;
    std::shared_ptr<const StaticFiles> static_files;
    ServerLimits limits{};
};

// Accepts connections forever; each one is served by a coroutine of its own,
// one request after another, until the peer closes it or a request says close.
boost::asio::awaitable<void> serve(boost::asio::ip::tcp::acceptor acceptor, Application app);

}  // namespace quorvane::web
