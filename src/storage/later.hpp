#pragma once
#include <chrono>

namespace quorvane::storage {

// `from + span`, without overflowing for very long configured spans.
inline std::chrono::steady_clock::time_point later(std::chrono::steady_clock::time_point from,
                                                   std::chrono::milliseconds span) {
    using Clock = std::chrono::steady_clock;
    auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - from);
    return span >= room ? Clock::time_point::max() : from + span;
}

}  // namespace quorvane::storage
