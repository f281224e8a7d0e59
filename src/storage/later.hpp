#pragma once
// The deadlines of the pool's waits.
#include <chrono>
#include <deque>
#include <utility>
#include <vector>

namespace quorvane::storage {

// `from + span`, without overflowing for very long configured spans.
inline std::chrono::steady_clock::time_point later(std::chrono::steady_clock::time_point from,
                                                   std::chrono::milliseconds span) {
    using Clock = std::chrono::steady_clock;
    auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - from);
    return span >= room ? Clock::time_point::max() : from + span;
}

// Moves the waiters of `queue` whose deadline has passed by `now` out, in their order.
template <typename W>
std::vector<W> take_expired(std::deque<W>& queue, std::chrono::steady_clock::time_point now) {
    std::vector<W> expired;
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->deadline <= now) {
            expired.push_back(std::move(*it));
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
    return expired;
}

}  // namespace quorvane::storage
