#pragma once
// The connections of one listener, at most `cap` at once, and which one makes
// room for a new client when the cap is reached. A connection that waits for
// bytes from its client (idle between requests, a head not yet complete, a body
// still arriving, a refused body being drained) keeps its place only while bytes
// come: the one that has been silent longest is closed to let the new client in.
// A connection whose reply its client takes too slowly (less than
// `SlowReplies::least_rate` bytes a second over the last `window`, judged once it
// has written for a whole window) counts as silent for a whole window: it is
// closed instead of one that has waited for less, the slowest reply first.
// A connection whose request is being run, or whose reply is taken at the speed
// of a real link, is never closed for that; when every place is held by such
// connections, the new client is refused.
//
//   auto place = table->enter([clock] { clock->cut_soon(); });
//   if (!place) ... answer 503 ...
//   place->waiting();              // before reading from the client
//   ... read; place->heard(n); ... // after every read that brought bytes
//   if (!place->serving()) ...     // before running the request: false once closed for room
//   if (!place->writing()) ...     // before writing its reply
//   ... write; place->wrote(n); ...  // after every write that sent bytes
//
// Silence is counted from the later of the last byte and the moment the
// connection began to wait for its client, so that a connection is not charged
// with the time the server took to answer it. Safe to use from any thread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvane::web {

// When a reply counts as taken too slowly.
struct SlowReplies {
    std::chrono::steady_clock::duration window = std::chrono::seconds(10);
    std::size_t least_rate = 4096;  // bytes a second
};

class ConnectionTable : public std::enable_shared_from_this<ConnectionTable> {
public:
    using Clock = std::chrono::steady_clock;
    // Reads the monotonic clock; tests pass one they move by hand.
    using ClockFn = std::function<Clock::time_point()>;

    class Place;
    // A connection's place, given back when the handle is destroyed.
    using Handle = std::shared_ptr<Place>;

    explicit ConnectionTable(std::size_t cap, ClockFn clock = &Clock::now, SlowReplies slow = {});

    // A place for a new connection, which starts waiting for its client. When the
    // table is full, the waiting connection silent longest, or the slowest reply
    // when nothing has waited for a whole window, is cut (`cut` of its place, called once, from this thread) and leaves
    // the table at once. Empty when every connection is running a request or
    // writing a reply that is taken fast enough.
    Handle enter(std::function<void()> cut);
    // Cuts the connection that a newcomer at the cap would (the waiting one silent
    // longest, or the slowest reply), to free what it holds; false when none can be.
    bool make_room();
    // Connections holding a place now.
    std::size_t size() const;
    // Connections waiting for their clients now.
    std::size_t waiting() const;
    // Connections writing a reply that is taken too slowly now.
    std::size_t slow_replies() const;
    // The bytes the connections have read from their clients so far.
    std::uint64_t bytes_heard() const { return heard_.load(std::memory_order_relaxed); }

private:
    friend class Place;
    struct Entry;
    using Entries = std::list<std::shared_ptr<Entry>>;

    // An entry chosen to make room, and the turn it was in when chosen.
    struct Choice {
        std::shared_ptr<Entry> entry;
        std::uint64_t turn = 0;
    };

    // Marks the entry that makes room as cut and takes it out of the table; none
    // when every entry runs a request or writes a reply taken fast enough (the
    // mutex held).
    std::shared_ptr<Entry> take_out_for_room();
    Choice silent_longest() const;
    Choice slowest_reply(Clock::time_point now) const;
    // The bytes a writing entry's client took over the last window, when too few.
    std::optional<std::uint64_t> taken_slowly(Entry& entry, Clock::time_point now) const;
    void leave(Entry& entry);

    const std::size_t cap_;
    const ClockFn clock_;
    const SlowReplies slow_;
    mutable std::mutex mutex_;
    Entries entries_;
    std::atomic<std::uint64_t> heard_{0};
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
    // `bytes` came from the client.
    void heard(std::size_t bytes);
    // The connection runs or answers a request from now on, and keeps its place
    // until it waits again; false when it was cut to make room.
    bool serving();
    // The connection writes a reply from now on, and keeps its place while the
    // reply is taken fast enough; false when it was cut to make room.
    bool writing();
    // The client took `bytes` more of the reply.
    void wrote(std::size_t bytes);

private:
    void silent_from_now();

    std::shared_ptr<ConnectionTable> table_;
    std::shared_ptr<Entry> entry_;
};

}  // namespace quorvane::web
