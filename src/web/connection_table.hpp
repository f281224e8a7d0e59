#pragma once
// The connections of one listener, at most `cap` at once, and which one makes
// room for a new client when the cap is reached. A connection that waits for
// bytes from its client (idle between requests, a head not yet complete, a body
// still arriving, a refused body being drained) keeps its slot only while bytes
// come: the one that has been silent longest is closed to let the new client in.
// A connection waits only while it has nothing to read: one that takes what its
// client sent (a new connection, or one whose next request is buffered) does not,
// nor one whose socket holds bytes it has not read yet, since those are a request
// its client has sent, which is never cut off. A connection that waits for a new
// request (just accepted, or its last reply written) with no byte of it yet is
// given `request_grace` of silence before it can be evicted: its client may be
// sending the request at that moment. When the connection silent longest is
// within its grace, no other is evicted instead: a newcomer can wait for the end of
// that grace (`room_for_newcomer`), or is refused.
// A connection whose reply its client takes too slowly (less than
// `SlowReplies::least_rate` bytes a second over the last `window`, judged once it
// has written for a whole window) counts as silent for a whole window: it is
// closed instead of one that has waited for less, the slowest reply first.
// A connection whose request is being run, or whose reply is taken at the speed
// of a real link, is never closed for that; when every slot is held by such
// connections, the new client is refused.
// A connection evicted for a newcomer while it waits for its client is told to close
// in stages (`Eviction::in_stages`): it decides on its own strand how, since bytes of
// a request may reach it meanwhile. A reply taken too slowly, and any connection
// evicted by make_room() (for a descriptor), is to be closed at once.
//
// What a newcomer is found is what it gets: take() looks and takes under one
// lock, and a connection's state and whether its request has begun are one
// atomic word, so that no look sees one without the other.
//
//   auto taken = table->take(grace);  // at the cap: once a newcomer waits in the queue
//   if (!taken.slot) ... wait until taken.room.at (after_grace), or answer 503 (none) ...
//   ... accept; taken.slot->attach([clock](Eviction how) { ... }, [fd] { return bytes_unread(fd); });
//   slot->next_request();         // before reading a new request from the client
//   slot->reading();              // before reading the rest of a request (its body)
//   if (slot->waiting()) ... wait for bytes ...; slot->reading();   // when nothing was there to read
//   slot->received(n);               // after every read that brought bytes
//   if (!slot->serving()) ...     // before running the request: false once closed for room
//   if (!slot->writing()) ...     // before writing its reply
//   ... write; slot->wrote(n); ...  // after every write that sent bytes
//   if (slot->evicted()) ...          // once a read or a step above failed: closed for room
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

    class Slot;
    // A connection's slot, given back when the handle is destroyed.
    using Handle = std::shared_ptr<Slot>;
    // Whether the grace of connections that wait for a new request is kept when
    // room is made, or waived: once newcomers arrive faster than graces end,
    // waiting for them helps no one, and the one silent longest goes as before.
    enum class Grace { kept, waived };
    // How a connection evicted is to be closed.
    enum class Eviction { in_stages, at_once };

    explicit ConnectionTable(std::size_t cap, ClockFn clock = &Clock::now, SlowReplies slow = {},
                             Clock::duration request_grace = {});

    // What a newcomer finds: a free slot, one that an eviction makes now with the
    // graces kept, one once the grace of the connection silent longest ends, or
    // none (every connection is busy: it would be refused).
    struct Room {
        enum class Kind { free, eviction, after_grace, none } kind;
        Clock::time_point at{};  // after_grace: when the grace ends
    };
    // A slot taken for a newcomer before its connection is there, and how it
    // was found: free, by an eviction past any grace, or by an eviction within a waived
    // grace (after_grace). Without a slot, what the newcomer found instead:
    // after_grace (it may wait until `at`) or none; rarely `eviction`, when the
    // connections moved on while they were looked at (look again).
    struct Taken {
        Handle slot;
        Room room;
    };
    // The look and the take in one: the slot a newcomer gets, chosen and
    // taken under one lock. When the table is full, the waiting connection
    // silent longest, or the slowest reply when nothing has waited for a whole
    // window, is evicted (its `evict`, called once, from this thread, with how it
    // is to be closed) and leaves the table at once. No slot when every
    // connection is reading, running a request, writing a reply that is taken
    // fast enough, has bytes unread, or is within its grace (when kept). The
    // slot reads until its connection attaches to it (Slot::attach); it is
    // never evicted before.
    Taken take(Grace grace = Grace::kept);
    Room room_for_newcomer() const;
    // The same of an eviction, whether the table is full or not (for make_room()).
    Room room_by_eviction() const;
    // Evicts the connection that a newcomer at the cap would (the waiting one silent
    // longest, or the slowest reply), to be closed at once and free what it holds;
    // false when none can be.
    bool make_room(Grace grace = Grace::kept);
    class Lingering;
    // An evicted connection that lingers after its FIN, to read what its
    // client still sends, holds a descriptor beside the one that took its slot:
    // at most `cap` linger at once, within the two descriptors a slot is given.
    // When one more begins, the one that has lingered longest is closed at once
    // (`close_now`, called once, from this thread). Lingering ends when the handle
    // goes.
    std::unique_ptr<Lingering> linger(std::function<void()> close_now);
    // Connections holding a slot now.
    std::size_t size() const;
    // Connections lingering after an eviction now.
    std::size_t lingering() const;
    // Connections waiting for their clients now.
    std::size_t waiting() const;
    // Connections writing a reply that is taken too slowly now.
    std::size_t slow_replies() const;
    // The bytes the connections have read from their clients so far.
    std::uint64_t bytes_received() const { return received_.load(std::memory_order_relaxed); }

private:
    friend class Slot;
    friend class Lingering;
    struct Entry;
    using Entries = std::list<std::shared_ptr<Entry>>;
    struct Linger;
    using Lingers = std::list<std::shared_ptr<Linger>>;

    // An entry chosen to make room, and the version it was in when chosen.
    struct Choice {
        std::shared_ptr<Entry> entry;
        std::uint64_t version = 0;
    };

    // Marks the entry that makes room as evicted and takes it out of the table, with
    // the version it was evicted in; none when every entry runs a request or writes a
    // reply taken fast enough (the mutex held).
    Choice take_out_for_room(Grace grace);
    // The entry that makes room now: the waiting one silent longest, or the
    // slowest reply; none when no entry can (the mutex held).
    Choice choose(Clock::time_point now, Grace grace) const;
    // The waiting entry silent longest that has nothing unread, whatever its grace.
    Choice silent_longest() const;
    // When the grace of a chosen entry waiting for a new request ends, if later
    // than `now`; none once a byte of the request has come.
    std::optional<Clock::time_point> grace_end_of(const Choice& chosen, Clock::time_point now) const;
    Room room_by_eviction(Clock::time_point now) const;  // the mutex held
    Choice slowest_reply(Clock::time_point now) const;
    // The bytes a writing entry's client took over the last window, when too few.
    std::optional<std::uint64_t> taken_slowly(Entry& entry, Clock::time_point now) const;
    void leave(Entry& entry);
    void end_linger(Linger& linger);

    const std::size_t cap_;
    const ClockFn clock_;
    const SlowReplies slow_;
    const Clock::duration request_grace_;
    mutable std::mutex mutex_;
    Entries entries_;
    Lingers lingers_;
    std::atomic<std::uint64_t> received_{0};
};

// A connection's lingering after an eviction, ended when the handle goes.
class ConnectionTable::Lingering {
public:
    Lingering(std::shared_ptr<ConnectionTable> table, std::shared_ptr<Linger> linger);
    ~Lingering();
    Lingering(const Lingering&) = delete;
    Lingering& operator=(const Lingering&) = delete;

private:
    std::shared_ptr<ConnectionTable> table_;
    std::shared_ptr<Linger> linger_;
};

// One connection's slot in the table.
class ConnectionTable::Slot {
public:
    Slot(std::shared_ptr<ConnectionTable> table, std::shared_ptr<Entry> entry);
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // The connection of a slot taken before it was there: how it is evicted, and
    // whether bytes wait unread in its socket (asked from any thread; a waiting
    // connection that has some is passed over).
    void attach(std::function<void(Eviction)> evict, std::function<bool()> unread);
    // The connection takes what its client sent from now on (what is buffered or
    // waits in its socket), and is not evicted until it waits again.
    void reading();
    // The same for a new request, of which nothing has come yet.
    void next_request();
    // The connection waits for bytes from its client from now on: it found
    // nothing to read. False when it was evicted: nothing is to be waited for.
    bool waiting();
    // `bytes` came from the client.
    void received(std::size_t bytes);
    // The connection runs or answers a request from now on, and keeps its slot
    // until it waits again; false when it was evicted.
    bool serving();
    // The connection writes a reply from now on, and keeps its slot while the
    // reply is taken fast enough; false when it was evicted.
    bool writing();
    // The client took `bytes` more of the reply.
    void wrote(std::size_t bytes);
    // Whether the connection was evicted (its slot is another's now).
    bool evicted() const;

private:
    void silent_from_now();

    std::shared_ptr<ConnectionTable> table_;
    std::shared_ptr<Entry> entry_;
};

}  // namespace quorvane::web
