#pragma once
// New clients at the connection cap, while they wait in the listener's accept
// queue. A connection that waits for a new request within its grace is not evicted
// for a newcomer (its client may be sending the request at that moment), so
// while only such a connection could make room, new clients wait in the queue,
// until a slot is free or can be made. That helps them only while they come no
// faster than graces end. Once new clients have waited for a whole grace without
// the queue running empty, the graces are waived: each newcomer evicts the
// connection silent longest, as it would if none had a grace. The waiver ends
// with the flood: once a slot is free, the queue runs empty, or a newcomer finds
// a connection to evict whose grace has passed; the next newcomer that finds none
// waits a grace again. Both changes are told in a DEBUG line.
//
// What the queue finds for a newcomer is what it gets: the slot is taken from
// the table in the same look (ConnectionTable::take), before the accept, and the
// connection attaches to it; a newcomer is refused only when no connection at
// the cap can give room at all.
//
//   AcceptQueue queue{acceptor, grace};
//   auto slot = co_await queue.slot_for_newcomer(table, pause);
//   ... accept; below the cap: slot = table.take(queue.graces()).slot ...
//   ... slot->attach(evict, unread), or refuse it when there is none ...
//   queue.taken();
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "web/connection_table.hpp"

namespace quorvane::web {

class AcceptQueue {
public:
    using Clock = ConnectionTable::Clock;

    AcceptQueue(boost::asio::ip::tcp::acceptor& acceptor, Clock::duration grace);

    // Before an accept: the slot of the next newcomer, taken from `table`. At
    // the cap, once a client is in the queue, waits until a slot is free or a
    // connection can be evicted for it, while the graces are kept and new clients
    // have waited for less than a grace; then evicts it. An empty handle when no
    // connection can give room (the newcomer is refused); nothing below the cap,
    // where the newcomer takes a free slot once accepted.
    boost::asio::awaitable<std::optional<ConnectionTable::Handle>> slot_for_newcomer(ConnectionTable& table,
                                                                                     boost::asio::steady_timer& pause);
    // Whether the table's graces are kept for newcomers now, or waived.
    ConnectionTable::Grace graces() const { return waived_ ? ConnectionTable::Grace::waived : ConnectionTable::Grace::kept; }
    // After an accept: a queue that has run empty ends the wait of its clients,
    // and the waiver of the graces with it.
    void taken();

private:
    // The clients in the queue, as the kernel counts them; empty when it cannot tell.
    std::optional<std::uint32_t> length() const;
    // Ends the waiver, for the reason `why`.
    void keep_graces(std::string_view why);

    boost::asio::ip::tcp::acceptor& acceptor_;
    const Clock::duration grace_;
    // Since when new clients have had to wait for room, the queue never empty.
    std::optional<Clock::time_point> waiting_since_;
    bool waived_ = false;
};

}  // namespace quorvane::web
