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

// How often a listener that waits for room looks whether a slot came free.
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

asio::awaitable<std::optional<ConnectionTable::Handle>> AcceptQueue::slot_for_newcomer(ConnectionTable& table,
                                                                                     asio::steady_timer& pause) {
    using Kind = ConnectionTable::Room::Kind;
    // Below the cap a free slot stays free until the newcomer takes it: only
    // the listener takes slots.
    if (table.room_for_newcomer().kind == Kind::free) co_return std::nullopt;
    // At the cap, what a newcomer finds is judged once one has come: until then
    // no one waits, no one is evicted, and slots may come free meanwhile.
    co_await acceptor_.async_wait(asio::ip::tcp::acceptor::wait_read, asio::as_tuple(asio::use_awaitable));
    // Connections that moved on while they were looked at are looked at again,
    // a bounded number of times (each look is taken under the table's lock).
    constexpr int most_looks = 64;
    for (int look = 0; look < most_looks;) {
        auto taken = table.take(graces());
        if (taken.slot) {
            // A slot came free, or the connection evicted was past its grace:
            // clients no longer come faster than graces end.
            if (waived_ && taken.room.kind == Kind::free) keep_graces("a place is free");
            if (waived_ && taken.room.kind == Kind::eviction) keep_graces("the connection silent longest is past its grace");
            co_return std::move(taken.slot);
        }
        if (taken.room.kind == Kind::none) co_return ConnectionTable::Handle{};
        if (taken.room.kind == Kind::eviction) {
            ++look;
            continue;
        }
        // Within the grace of the connection silent longest: wait for its end, or
        // for a slot to come free, until new clients have waited a whole grace.
        if (!waiting_since_) waiting_since_ = Clock::now();
        const auto until = *waiting_since_ + grace_;
        const auto now = Clock::now();
        if (now >= until) {
            waived_ = true;
            log::debug(log_target, "new clients have waited {} ms for room: the graces are waived",
                       std::chrono::duration_cast<std::chrono::milliseconds>(now - *waiting_since_).count());
            continue;
        }
        pause.expires_at(std::min({taken.room.at, until, now + room_looked_for}));
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    co_return ConnectionTable::Handle{};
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
