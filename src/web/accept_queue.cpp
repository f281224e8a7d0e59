#include "web/accept_queue.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quorvane::web {

namespace asio = boost::asio;

namespace {

// How often a listener that waits for room looks whether a place came free.
constexpr auto room_looked_for = std::chrono::milliseconds(10);

}  // namespace

AcceptQueue::AcceptQueue(asio::ip::tcp::acceptor& acceptor, Clock::duration grace)
    : fd_(acceptor.native_handle()), grace_(grace) {}

std::optional<std::uint32_t> AcceptQueue::length() const {
    // Of a listening socket, the kernel tells the length of its accept queue as
    // the segments not yet acknowledged.
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return std::nullopt;
    return info.tcpi_unacked;
}

asio::awaitable<ConnectionTable::Grace> AcceptQueue::wait_for_room(const ConnectionTable& table,
                                                                   asio::steady_timer& pause) {
    if (!since_) since_ = Clock::now();
    const auto until = *since_ + grace_;
    for (auto at = table.room_soon(); at && Clock::now() < until; at = table.room_soon()) {
        pause.expires_at(std::min({*at, until, Clock::now() + room_looked_for}));
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    co_return Clock::now() < until ? ConnectionTable::Grace::kept : ConnectionTable::Grace::waived;
}

void AcceptQueue::taken() {
    if (length().value_or(0) == 0) since_.reset();
}

}  // namespace quorvane::web
