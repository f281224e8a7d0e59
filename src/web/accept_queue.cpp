#include "web/accept_queue.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/log.hpp"
#include "web/http_server.hpp"

namespace quorvane::web {

namespace asio = boost::asio;

namespace {

// How often a listener that waits for room looks whether a place came free.
constexpr auto room_looked_for = std::chrono::milliseconds(10);

}  // namespace

AcceptQueue::AcceptQueue(asio::ip::tcp::acceptor& acceptor, Clock::duration grace)
    : acceptor_(acceptor), grace_(grace) {}

std::optional<std::uint32_t> AcceptQueue::length() const {
    // Of a listening socket, the kernel tells the length of its accept queue as
    // its segments not yet acknowledged.
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(acceptor_.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return std::nullopt;
    return info.tcpi_unacked;
}

asio::awaitable<ConnectionTable::Grace> AcceptQueue::wait_for_room(const ConnectionTable& table,
                                                                   asio::steady_timer& pause) {
    using Grace = ConnectionTable::Grace;
    using Kind = ConnectionTable::Room::Kind;
    auto room = table.room_for_newcomer();
    if ((room.kind == Kind::after_grace || room.kind == Kind::none) && !waived_) {
        // At the cap, what a newcomer finds is judged once one has come: until
        // then no one waits, and places may come free meanwhile.
        co_await acceptor_.async_wait(asio::ip::tcp::acceptor::wait_read, asio::as_tuple(asio::use_awaitable));
        room = table.room_for_newcomer();
    }
    // A place came free, or the connection silent longest is past its grace:
    // clients no longer come faster than graces end.
    if (waived_ && room.kind == Kind::free) keep_graces("a place is free");
    if (waived_ && room.kind == Kind::cut) keep_graces("the connection silent longest is past its grace");
    if (room.kind != Kind::after_grace || waived_) co_return waived_ ? Grace::waived : Grace::kept;
    if (!waiting_since_) waiting_since_ = Clock::now();
    const auto until = *waiting_since_ + grace_;
    for (; room.kind == Kind::after_grace; room = table.room_for_newcomer()) {
        const auto now = Clock::now();
        if (now >= until) {
            waived_ = true;
            log::debug(log_target, "new clients have waited {} ms for room: the graces are waived",
                       std::chrono::duration_cast<std::chrono::milliseconds>(now - *waiting_since_).count());
            co_return Grace::waived;
        }
        pause.expires_at(std::min({room.at, until, now + room_looked_for}));
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    co_return Grace::kept;
}

void AcceptQueue::taken() {
    if (!waiting_since_ || length().value_or(0) != 0) return;
    if (waived_) keep_graces("no new client waits");
    waiting_since_.reset();
}

void AcceptQueue::keep_graces(std::string_view why) {
    waived_ = false;
    waiting_since_.reset();
    log::debug(log_target, "the graces are kept again: {}", why);
}

}  // namespace quorvane::web
