// One WARN a while: which meetings of a fault are told, at times given.
#include "common/log_pace.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

TEST(LogPace, TellsTheFirstMeetingAndTheFirstOnceTheWhileHasPassedSinceTheLastTold) {
    const auto start = LogPace::Clock::time_point{} + 1h;
    const struct {
        LogPace::Clock::duration at;
        bool told;
    } meetings[] = {
        {0min, true},  {0min, false}, {1min, false}, {9min, false}, {10min, true},
        {15min, false}, {19min, false}, {21min, true}, {60min, true},
    };
    LogPace pace(10min);
    for (const auto& m : meetings) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::minutes>(m.at).count());
        EXPECT_EQ(pace.due(start + m.at), m.told);
    }
}

}  // namespace
}  // namespace quorvane
