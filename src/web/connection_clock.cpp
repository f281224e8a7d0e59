/*
 * Enforces a connection's deadline from a coroutine that wakes every second and compares the time
 * with the deadline last set. A passed deadline closes the socket and ends the watch, or in cancel
 * mode cancels what is pending and keeps watching. The flags have no lock, so closing and
 * interrupting on request are posted to the timer's executor, where the watch runs too.
 */
#include "web/connection_clock.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "common/spawn.hpp"
#include "web/http_server.hpp"

namespace quorvane::web {

namespace asio = boost::asio;

namespace {
constexpr auto tick = std::chrono::seconds(1);
}  // namespace

ConnectionClock::ConnectionClock(asio::ip::tcp::socket& socket) : socket_(&socket), timer_(socket.get_executor()) {}

std::shared_ptr<ConnectionClock> ConnectionClock::start(asio::ip::tcp::socket& socket, std::string_view name) {
    auto clock = std::make_shared<ConnectionClock>(socket);
    spawn_reported(socket.get_executor(), watch(clock), {log_target, fmt::format("the clock of the {}", name)});
    return clock;
}

void ConnectionClock::stop() {
    stopped_ = true;
    timer_.cancel();
}

void ConnectionClock::close_soon() {
    asio::post(timer_.get_executor(), [self = shared_from_this()] { self->close_now(); });
}

void ConnectionClock::interrupt_soon() {
    asio::post(timer_.get_executor(), [self = shared_from_this()] {
        // Checked when the posted call runs, since the connection may have stopped or noticed its
        // eviction after the posting.
        if (self->stopped_ || self->expired_ || self->eviction_noticed_) return;
        boost::system::error_code ignored;
        self->socket_->cancel(ignored);
    });
}

void ConnectionClock::close_now() {
    if (stopped_ || expired_) return;
    expired_ = true;
    boost::system::error_code ignored;
    socket_->close(ignored);
}

// Runs on the connection's strand, so it never touches the socket while the
// connection's coroutine does.
asio::awaitable<void> ConnectionClock::watch(std::shared_ptr<ConnectionClock> self) {
    while (!self->stopped_ && !self->expired_) {
        self->timer_.expires_after(tick);
        co_await self->timer_.async_wait(asio::as_tuple(asio::use_awaitable));
        // stop() ends the wait early by cancelling the timer; the socket may be gone by then, so
        // this comes before any use of it.
        if (self->stopped_) break;
        if (Clock::now() < self->deadline_) continue;
        if (self->cancel_only_) {
            boost::system::error_code ignored;
            self->socket_->cancel(ignored);
            // Goes on, so that operations started after the deadline are cancelled at the next
            // tick.
            continue;
        }
        self->close_now();
    }
}

}  // namespace quorvane::web
