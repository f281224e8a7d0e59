#pragma once
// New clients at the connection cap, while they wait in the listener's accept
// queue. A connection that waits for a new request within its grace is not cut
// for a newcomer (its client may be sending the request at that moment), so
// while only such a connection could make room, new clients wait in the queue,
// until a place is free or can be made. That helps them only while they come no
// faster than graces end. Once new clients have waited for a whole grace without
// the queue running empty, the graces are waived: each newcomer cuts the
// connection silent longest, as it would if none had a grace. The waiver ends
// with the flood: once a place is free, the queue runs empty, or a newcomer finds
// a connection to cut whose grace has passed; the next newcomer that finds none
// waits a grace again. Both changes are told in a DEBUG line.
//
//   AcceptQueue queue{acceptor, grace};
//   const auto grace = co_await queue.wait_for_room(table, pause);
//   ... accept; table.enter(cut, unread, grace) ...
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

    // Before an accept: at the cap, once a client is in the queue, waits until a
    // newcomer can have a place (one is free, or a connection can be cut for it),
    // while the graces are kept and new clients have waited for less than a
    // grace. Whether the table's graces are kept for the newcomer, or waived.
    boost::asio::awaitable<ConnectionTable::Grace> wait_for_room(const ConnectionTable& table,
                                                                 boost::asio::steady_timer& pause);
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
