#pragma once
// What one connection holds from its start to its end: its stream, the clock that
// keeps its time limits, and its slot in the table (none for a connection that
// is refused). Made where the connection starts, and owned by the connection's
// coroutine, so that on every way out of it, an exception included, the three
// are let go in the one order that is safe: the slot first, so that the table
// no longer asks after the socket nor evicts it; then the clock stops, so that it
// no longer touches the socket; then the socket closes.
//
//   auto connection = std::make_unique<ConnectionGuard>(std::move(socket), table, std::move(slot));
//   spawn_reported(executor, serve_connection(std::move(connection), ...), ...);
//   ... connection->stream(), connection->clock(), connection->slot() ...
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "web/connection_clock.hpp"
#include "web/connection_table.hpp"

namespace quorvane::web {

class ConnectionGuard {
public:
    // Takes `socket`, starts its clock and attaches it to `slot`, taken from
    // `table` for it (none: the connection is refused).
    ConnectionGuard(boost::asio::ip::tcp::socket socket, ConnectionTable& table, ConnectionTable::Handle slot);
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

    // "connection from 127.0.0.1:50412", for the log.
    const std::string& name() const { return name_; }
    boost::beast::tcp_stream& stream() { return stream_; }
    ConnectionClock& clock() { return *clock_; }
    // Empty when the table had no slot: the connection is refused.
    ConnectionTable::Slot* slot() { return slot_.get(); }
    // Lingers after an eviction, until the handle goes, among the connections
    // the table lets linger; should too many linger, the socket is closed at once.
    std::unique_ptr<ConnectionTable::Lingering> linger();

private:
    ConnectionTable& table_;
    boost::beast::tcp_stream stream_;
    std::string name_;
    std::shared_ptr<ConnectionClock> clock_;
    ConnectionTable::Handle slot_;
};

}  // namespace quorvane::web
