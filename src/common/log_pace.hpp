#pragma once
// One WARN a while: of a fault met again and again (a damaged row that every
// list reads), the first meeting is a WARN and the ones after it stay quieter
// until `every` has passed since that WARN, so the log tells of the fault
// without being flooded by it.
//
//   LogPace pace(std::chrono::minutes(10));
//   if (pace.due(LogPace::Clock::now())) log::warn(...); else log::debug(...);
//
// Not thread-safe: its owner serialises the calls.
#include <chrono>
#include <optional>

namespace quorvane {

class LogPace {
public:
    using Clock = std::chrono::steady_clock;

    explicit LogPace(Clock::duration every) : every_(every) {}

    // Whether a meeting at `now` gets its WARN: the first one, and the first once
    // `every` has passed since the last WARN, which is then counted from `now`.
    bool due(Clock::time_point now);

private:
    Clock::duration every_;
    std::optional<Clock::time_point> last_;
};

}  // namespace quorvane
