#pragma once
// A log line about a failure that can come many times a second (every write to
// a full disk, every accept without a descriptor), told once a burst: the first
// at once, the next once `interval` has passed since the last one told, with how
// many went untold meanwhile. Shared by the threads that meet the failure.
//
//   LogPace pace{std::chrono::seconds(10)};
//   if (auto untold = pace.due()) log::warn(target, "... ({} more since the last line)", *untold);
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>

namespace quorvane {

class LogPace {
public:
    using Clock = std::chrono::steady_clock;

    explicit LogPace(Clock::duration interval) : interval_(interval) {}

    // When the failure met at `now` is to be told: how many went untold since
    // the last one told. None when it is not (it is counted then).
    std::optional<std::size_t> due(Clock::time_point now = Clock::now());

private:
    const Clock::duration interval_;
    std::mutex mutex_;
    std::optional<Clock::time_point> last_told_;
    std::size_t untold_ = 0;
};

}  // namespace quorvane
