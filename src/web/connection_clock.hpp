#pragma once
// The time limits of one connection (idle between requests, writing a reply,
// reading a body), kept by one timer that wakes once a second, instead of a
// timer-queue operation for every read and write. Setting a limit is a clock
// read; when a limit has passed, the socket is closed and its pending operations
// end. A deadline set with cancel_at() cancels the pending operations instead and
// leaves the socket open, so that the connection can still answer. The clock also
// carries the word of an eviction to the connection's strand: closing the
// socket at once (close_soon), or cancelling the read it waits in, so that the
// connection closes in stages itself (interrupt_soon).
//
//   auto clock = ConnectionClock::start(stream.socket(), "connection from 127.0.0.1:50412");
//   clock->limit(idle_timeout);   // before each read of a request head
//   clock->cancel_at(deadline);   // before reading a body; then clock->timed_out()
//   ...
//   clock->close_soon();            // from any thread: close it as a passed limit would
//   clock->interrupt_soon();      // from any thread: wake the read it waits in
//   clock->eviction_noticed();     // the connection knows it was evicted: no more interruptions
//   clock->stop();                // before the socket goes (ConnectionGuard does it)
#include <chrono>
#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace quorvane::web {

class ConnectionClock : public std::enable_shared_from_this<ConnectionClock> {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the watch on the socket's executor (the connection's strand); an
    // exception that ends it is logged under the connection's `name`.
    static std::shared_ptr<ConnectionClock> start(boost::asio::ip::tcp::socket& socket, std::string_view name);

    explicit ConnectionClock(boost::asio::ip::tcp::socket& socket);

    // The next operations must be done within `within` from now.
    void limit(Clock::duration within) {
        deadline_ = Clock::now() + within;
        cancel_only_ = false;
    }
    // Operations still pending at `deadline`, and those started after it, are
    // cancelled (within a second) until the next limit; the socket stays open.
    void cancel_at(Clock::time_point deadline) {
        deadline_ = deadline;
        cancel_only_ = true;
    }
    // Whether the deadline of cancel_at() has passed.
    bool timed_out() const { return cancel_only_ && Clock::now() >= deadline_; }
    // No limit until the next one (while a handler works on the request).
    void unlimited() {
        deadline_ = Clock::time_point::max();
        cancel_only_ = false;
    }
    // Whether a limit passed, or the connection was closed at once, and the socket was closed.
    bool expired() const { return expired_; }
    // Closes the socket soon, on the connection's strand, unless the watch has
    // stopped (to make room for another connection); callable from any thread.
    void close_soon();
    // Cancels the read the connection waits in soon, on its strand, so that it
    // finds it was evicted; callable from any thread. Not once it has found
    // that out by itself (eviction_noticed()), so that what it writes and reads while
    // it closes is never cancelled, nor once the watch has stopped.
    void interrupt_soon();
    // The connection knows it was evicted: interrupt_soon() leaves it alone.
    void eviction_noticed() { eviction_noticed_ = true; }
    // Ends the watch; the socket is not touched again.
    void stop();

private:
    // Holds the clock until it is stopped or has closed the socket.
    static boost::asio::awaitable<void> watch(std::shared_ptr<ConnectionClock> self);
    // Closes the socket (on the strand).
    void close_now();

    boost::asio::ip::tcp::socket* socket_;
    boost::asio::steady_timer timer_;
    Clock::time_point deadline_ = Clock::time_point::max();
    bool cancel_only_ = false;
    bool expired_ = false;
    bool stopped_ = false;
    bool eviction_noticed_ = false;
};

}  // namespace quorvane::web
