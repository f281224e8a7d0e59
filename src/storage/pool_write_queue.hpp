#pragma once
// The writes waiting for the pool's writer, and how their turns are handed out.
// Small writes and large ones (a statement import, a draft of many lines) wait in
// queues of their own, each in arrival order. Turns go in arrival order, except
// that after a large write's turn the small writes waiting go first: so a small
// write waits behind one large write at most, and since a small turn takes every
// small write waiting, a run of small writes does not hold a large one back.
// A small turn takes with it the small writes that were waiting when its lock was
// taken (see run_write_group); a large write runs alone.
//
// Two clocks bound a wait. The wait for the turn ends at `turn_deadline` (the
// acquire timeout from the call): the server is busy, nothing was written. The
// busy timeout bounds only the time spent waiting for the file's write lock while
// something outside the process holds it: a write's `lock_deadline` runs from the
// moment the writer begins to wait for the lock (or from the call, when it is
// already waiting), and is cleared once the lock has been taken, since from then
// on the write waits for the process's own writes alone.
//
// Not thread-safe: the pool holds its mutex around every call.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "storage/pool.hpp"

namespace quorvane::storage {

class WriteQueue {
public:
    using Clock = std::chrono::steady_clock;

    struct Waiting {
        Pool::WriteJob job;
        WriteSize size = WriteSize::small;
        Clock::time_point turn_deadline;
        std::optional<Clock::time_point> lock_deadline;
        std::uint64_t arrival = 0;
    };

    // Writes whose wait ended: `no_turn` found no turn in time, `locked_out` waited
    // the busy timeout for a lock held from outside.
    struct Expired {
        std::vector<Waiting> no_turn;
        std::vector<Waiting> locked_out;
        bool empty() const { return no_turn.empty() && locked_out.empty(); }
    };

    WriteQueue(std::chrono::milliseconds turn_wait, std::chrono::milliseconds lock_wait)
        : turn_wait_(turn_wait), lock_wait_(lock_wait) {}

    void push(Pool::WriteJob job, WriteSize size, Clock::time_point now);
    bool empty() const { return small_.empty() && large_.empty(); }
    std::size_t small_waiting() const { return small_.size(); }

    // The first write of the next turn, by the alternation above.
    std::optional<Waiting> next_turn();
    // The next small write for the running small turn.
    std::optional<Waiting> next_small();

    // The writer begins to wait for the file's lock at `now`: every write waiting
    // without a lock clock starts one. Returns the deadline of the turn's `first`.
    Clock::time_point lock_wait_begins(Waiting& first, Clock::time_point now);
    // The writer has the lock: the writes waiting now wait for it alone.
    void lock_taken();
    // The writer's wait for the lock ending at `deadline` failed as busy: the
    // writes whose clock ran out with it (or before) are taken out.
    std::vector<Waiting> take_locked_out(Clock::time_point deadline);

    Expired take_expired(Clock::time_point now);
    // The earliest deadline of a waiting write, if any.
    std::optional<Clock::time_point> next_deadline() const;
    std::vector<Waiting> take_all();

private:
    std::chrono::milliseconds turn_wait_;
    std::chrono::milliseconds lock_wait_;
    bool locking_ = false;     // the writer waits for the file's lock
    bool large_last_ = false;  // the last turn handed out was a large write's
    std::uint64_t arrivals_ = 0;
    std::deque<Waiting> small_;
    std::deque<Waiting> large_;
};

}  // namespace quorvane::storage
