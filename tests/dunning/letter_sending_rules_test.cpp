// The plain rules of a letter leaving the server: the channel a request names
// and the time its log row carries.
#include "dunning/letter_sending_rules.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quorvane::dunning {
namespace {

using namespace std::chrono_literals;

// The match is on the exact text: other capitals, a leading space, an empty string and an absent
// field all end in "email", so an unknown channel is mailed and does not raise an error.
TEST(ChannelOf, OnlyExactlyPostIsPost) {
    const struct {
        std::optional<std::string> requested;
        std::string_view channel;
    } cases[] = {
        {"post", "post"}, {"Post", "email"}, {" post", "email"}, {"", "email"},
        {"fax", "email"}, {"email", "email"}, {std::nullopt, "email"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested.value_or("(none)"));
        EXPECT_EQ(channel_of(c.requested), c.channel);
    }
}

// The offset is added before the date is written, so it can change the day: 10:00 UTC with -11h
// becomes 23:00 on 28 February. A zero fraction is left out; 250ms takes three digits and 1us
// takes six.
TEST(OffsetTimeText, LocalClockWithItsOffset) {
    // 2025-03-01T10:00:00Z
    const auto base = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + 10h;
    const struct {
        std::chrono::system_clock::time_point moment;
        std::chrono::seconds offset;
        const char* text;
    } cases[] = {
        {base, 0s, "2025-03-01T10:00:00+00:00"},
        {base, 1h, "2025-03-01T11:00:00+01:00"},
        {base + 250ms, 2h, "2025-03-01T12:00:00.250+02:00"},
        {base + 1us, -5h - 30min, "2025-03-01T04:30:00.000001-05:30"},
        {base, -11h, "2025-02-28T23:00:00-11:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(offset_time_text(c.moment, c.offset), c.text);
    }
}

}  // namespace
}  // namespace quorvane::dunning
