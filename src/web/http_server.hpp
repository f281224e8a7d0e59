#pragma once
// The HTTP/1.1 listener: one coroutine per connection, requests one after another.
#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "http/app_state.hpp"
#include "http/router.hpp"
#include "web/connection_table.hpp"
#include "web/memory_budget.hpp"
#include "http/reply_files.hpp"
#include "web/startup_config.hpp"
#include "http/static_files.hpp"

namespace quorvane::web {

// The log target of the listener and the start-up sequence.
inline constexpr std::string_view log_target = "quorvane";

// The memory the connections share: large replies being written, bodies being read.
struct MemoryBudgets {
    std::shared_ptr<MemoryBudget> replies;
    std::shared_ptr<MemoryBudget> bodies;
};

// Budgets of the sizes `limits` gives; their freed memory is handed back to the
// system on `trim_executor`.
MemoryBudgets memory_budgets(const ServerLimits& limits, boost::asio::any_io_executor trim_executor);

struct Application {
    std::shared_ptr<const http::AppState> state;
    std::shared_ptr<const http::Router> router;
    std::shared_ptr<const http::StaticFiles> static_files;
    ServerLimits limits{};
    // Made from `limits` by serve() when not given.
    MemoryBudgets budgets{};
    std::shared_ptr<ConnectionTable> connections{};
    // Where a large reply goes on once the replies' budget has no more room for
    // it; none: such a reply is refused.
    std::shared_ptr<http::ReplyFiles> reply_files{};
};

// The table of at most `limits.max_connections` connections.
std::shared_ptr<ConnectionTable> connection_table(const ServerLimits& limits);

// Accepts connections forever; each one is served by a coroutine of its own,
// one request after another, until the peer closes it or a request says close.
// An exception that ends a connection's coroutine is logged with its peer (one
// ERROR line), and the connection is closed; one that ends the accept loop is
// logged too, and the loop starts again a second later with the same acceptor.
boost::asio::awaitable<void> serve(boost::asio::ip::tcp::acceptor acceptor, Application app);

}  // namespace quorvane::web
