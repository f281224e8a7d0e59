#pragma once
// The connections of one listener, at most `cap` at once, and which one makes
// room for a new client when the cap is reached. A connection that waits for
// bytes from its client (idle between requests, a head not yet complete, a body
// still arriving) keeps its place only while bytes come: the one that has been
// silent longest is closed to let the new client in. A connection whose request
// is being run or answered is never closed for that; when every place is held by
// such connections, the new client is refused.
//
//   auto place = table->enter([clock] { clock->cut_soon(); });
//   if (!place) ... answer 503 ...
//   place->waiting();              // before reading from the client
//   ... read; place->heard(); ...  // after every read that brought bytes
//   if (!place->serving()) ...     // before running the request: false once closed for room
//
// Silence is counted from the later of the last byte and the moment the
// connection began to wait for its client, so that a connection is not charged
// with the time the server took to answer it. Safe to use from any thread.
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace quorvane::web {

class ConnectionTable : public std::enable_shared_from_this<ConnectionTable> {
public:
    using Clock = std::chrono::steady_clock;
    // Reads the monotonic clock; tests pass one they move by hand.
    using ClockFn = std::function<Clock::time_point()>;

    class Place;
    // A connection's place, given back when the handle is destroyed.
    using Handle = std::shared_ptr<Place>;

    explicit ConnectionTable(std::size_t cap, ClockFn clock = &Clock::now);

    // A place for a new connection, which starts waiting for its client. When the
    // table is full, the waiting connection silent longest is cut (`cut` of its
    // place, called once, from this thread) and leaves the table at once. Empty
    // when every connection is running or answering a request.
    Handle enter(std::function<void()> cut);

    // Connections holding a place now.
    std::size_t size() const;

private:
    friend class Place;
    struct Entry;
    using Entries = std::list<std::shared_ptr<Entry>>;

    // Marks the waiting entry silent longest as cut and takes it out of the
    // table; none when no entry waits (the mutex held).
    std::shared_ptr<Entry> take_out_silent_longest();
    void leave(Entry& entry);

    const std::size_t cap_;
    const ClockFn clock_;
    mutable std::mutex mutex_;
    Entries entries_;
};

// One connection's place in the table.
class ConnectionTable::Place {
public:
    Place(std::shared_ptr<ConnectionTable> table, std::shared_ptr<Entry> entry);
    ~Place();
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    // The connection waits for bytes from its client from now on.
    void waiting();
    // Bytes came from the client.
    void heard();
    // The connection runs or answers a request from now on, and keeps its place
    // until it waits again; false when it was cut to make room.
    bool serving();

private:
    std::shared_ptr<ConnectionTable> table_;
    std::shared_ptr<Entry> entry_;
};

}  // namespace quorvane::web
