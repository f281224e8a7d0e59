// The scheduler's interval as its stored setting gives it.
#include "recurring/schedule_rules.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::recurring {
namespace {

TEST(ScheduleRules, IntervalTextsAndTheSecondsTheyGive) {
    struct Case {
        std::string text;
        std::uint64_t secs;
    };
    // Numbers below 60 are raised to 60, so "59" gives 60 and "61" stays 61. One leading plus is
    // accepted; blanks, signs, fractions or other text give the default of 3600. The largest
    // 64-bit value is kept, and one more overflows into the default.
    const std::vector<Case> cases = {
        {"3600", 3600},
        {"0", 60},
        {"59", 60},
        {"60", 60},
        {"61", 61},
        {"+120", 120},
        {" 120", 3600},
        {"120 ", 3600},
        {"-5", 3600},
        {"12.5", 3600},
        {"1e3", 3600},
        {"abc", 3600},
        {"", 3600},
        {"+", 3600},
        {"++5", 3600},
        {"18446744073709551615", 18446744073709551615u},
        {"18446744073709551616", 3600},
    };
    for (const auto& c : cases) EXPECT_EQ(scheduler_interval_secs(c.text), c.secs) << "'" << c.text << "'";
}

}  // namespace
}  // namespace quorvane::recurring
