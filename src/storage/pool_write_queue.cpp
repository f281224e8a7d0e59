// The writer's queues (see pool_write_queue.hpp).
#include "storage/pool_write_queue.hpp"

#include <algorithm>
#include <utility>

#include "storage/later.hpp"

namespace quorvane::storage {
namespace {

using Clock = WriteQueue::Clock;
using Waiting = WriteQueue::Waiting;

std::optional<Waiting> pop_front(std::deque<Waiting>& queue) {
    if (queue.empty()) return std::nullopt;
    auto first = std::move(queue.front());
    queue.pop_front();
    return first;
}

// Moves the writes for which `ended` holds out of `queue` into `into`.
template <typename Ended>
void move_out(std::deque<Waiting>& queue, std::vector<Waiting>& into, Ended ended) {
    // `erase` returns the element after the erased one, so only the other branch advances. Both
    // the writes kept and those moved out stay in order.
    for (auto it = queue.begin(); it != queue.end();) {
        if (ended(*it)) {
            into.push_back(std::move(*it));
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

void WriteQueue::push(Pool::WriteJob job, WriteSize size, Clock::time_point now) {
    // One counter numbers both queues, so that `next_turn` can compare their fronts.
    Waiting waiting{std::move(job), size, later(now, turn_wait_), std::nullopt, arrivals_++};
    // A write that arrives during a wait for the lock gets a full lock wait of its own, and so a
    // later deadline than those already waiting.
    if (locking_) waiting.lock_deadline = later(now, lock_wait_);
    (size == WriteSize::large ? large_ : small_).push_back(std::move(waiting));
}

// Say large 4 and small 7 wait after a large turn: small 7 goes first despite its later arrival.
// That clears `large_last_`, so large 4 then goes before a small 9. With both queues empty the
// result is empty.
std::optional<Waiting> WriteQueue::next_turn() {
    const bool large =
        !large_.empty() && (small_.empty() || (!large_last_ && large_.front().arrival < small_.front().arrival));
    large_last_ = large;
    return pop_front(large ? large_ : small_);
}

std::optional<Waiting> WriteQueue::next_small() { return pop_front(small_); }

// `first` has already left its queue, so the loop does not reach it and its deadline is returned
// instead. Clocks already running are not restarted: a write that came in during an earlier wait
// which failed keeps the deadline it got then.
Clock::time_point WriteQueue::lock_wait_begins(Waiting& first, Clock::time_point now) {
    locking_ = true;
    const auto deadline = later(now, lock_wait_);
    for (auto* queue : {&small_, &large_})
        for (auto& waiting : *queue)
            if (!waiting.lock_deadline) waiting.lock_deadline = deadline;
    return first.lock_deadline.value_or(deadline);
}

void WriteQueue::lock_taken() {
    locking_ = false;
    for (auto* queue : {&small_, &large_})
        for (auto& waiting : *queue) waiting.lock_deadline.reset();
}

// Includes the writes whose deadline equals `deadline`, as those do that got theirs in the same
// `lock_wait_begins`. Later ones stay queued with their clocks running, while `locking_` is off
// until the writer waits again.
std::vector<Waiting> WriteQueue::take_locked_out(Clock::time_point deadline) {
    locking_ = false;
    std::vector<Waiting> out;
    for (auto* queue : {&small_, &large_})
        move_out(*queue, out, [&](const Waiting& w) { return w.lock_deadline && *w.lock_deadline <= deadline; });
    return out;
}

WriteQueue::Expired WriteQueue::take_expired(Clock::time_point now) {
    Expired expired;
    for (auto* queue : {&small_, &large_}) {
        // The lock clock is looked at first, so a write with both deadlines past counts as locked
        // out: lock deadline 5, turn deadline 8, now 9 goes to `locked_out`.
        move_out(*queue, expired.locked_out,
                 [&](const Waiting& w) { return w.lock_deadline && *w.lock_deadline <= now; });
        move_out(*queue, expired.no_turn, [&](const Waiting& w) { return w.turn_deadline <= now; });
    }
    return expired;
}

std::optional<Clock::time_point> WriteQueue::next_deadline() const {
    std::optional<Clock::time_point> next;
    auto consider = [&](Clock::time_point at) { next = next ? std::min(*next, at) : at; };
    for (const auto* queue : {&small_, &large_})
        for (const auto& waiting : *queue) {
            consider(waiting.turn_deadline);
            if (waiting.lock_deadline) consider(*waiting.lock_deadline);
        }
    return next;
}

// Small writes come first, then large ones, each in arrival order; the two are not merged by
// `arrival`.
std::vector<Waiting> WriteQueue::take_all() {
    std::vector<Waiting> all;
    for (auto* queue : {&small_, &large_}) {
        for (auto& waiting : *queue) all.push_back(std::move(waiting));
        queue->clear();
    }
    return all;
}

}  // namespace quorvane::storage
