// A failure that comes again and again is told once a burst: the first at once,
// the next once the interval has passed since the last one told, with the count
// of those that went untold meanwhile.
#include "common/log_pace.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

TEST(LogPace, TellsTheFirstOfABurstAndThenOneAnIntervalWithTheUntoldCount) {
    const LogPace::Clock::time_point t0{};
    const struct {
        LogPace::Clock::duration at;
        std::optional<std::size_t> told;
    } steps[] = {
        {1h, 0},                  // the first: at once
        {1h + 1s, std::nullopt},  // within the interval: counted
        {1h + 9s, std::nullopt},
        {1h + 10s, 2},             // the interval has passed: told, with the two untold
        {1h + 19s, std::nullopt},  // measured from the last one told
        {2h, 1},
        {3h, 0},
    };
    LogPace pace{10s};
    for (const auto& step : steps) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::seconds>(step.at).count());
        EXPECT_EQ(pace.due(t0 + step.at), step.told);
    }
}

}  // namespace
}  // namespace quorvane
