// Next run dates: month ends, leap years, year ends, and the last date a
// template may reach.
#include "recurring/next_run_rules.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/dates.hpp"

namespace quorvane::recurring {
namespace {

using records::Frequency;

// Dereferences the parse result unchecked, so the text must be a date that parse_date accepts.
Date d(const char* text) { return *parse_date(text); }

struct StepCase {
    const char* from;
    Frequency frequency;
    const char* to;
};

// A month or year step keeps the day where the target month has it and otherwise takes that
// month's last day: 2024-11-30 plus a quarter is 2025-02-28. A weekly step adds seven days, so
// 2024-02-26 passes the leap day and gives 2024-03-04.
TEST(NextRunRules, OnePeriodClampsTheDayAndCarriesTheYear) {
    const std::vector<StepCase> cases = {
        {"2025-01-31", Frequency::monthly, "2025-02-28"},   {"2024-01-31", Frequency::monthly, "2024-02-29"},
        {"2025-02-28", Frequency::monthly, "2025-03-28"},   {"2025-03-31", Frequency::quarterly, "2025-06-30"},
        {"2024-11-30", Frequency::quarterly, "2025-02-28"}, {"2025-12-31", Frequency::quarterly, "2026-03-31"},
        {"2024-02-29", Frequency::yearly, "2025-02-28"},    {"2025-02-28", Frequency::yearly, "2026-02-28"},
        {"2025-12-15", Frequency::monthly, "2026-01-15"},   {"2025-12-25", Frequency::weekly, "2026-01-01"},
        {"2024-02-26", Frequency::weekly, "2024-03-04"},    {"2025-01-31", Frequency::quarterly, "2025-04-30"},
    };
    for (const auto& c : cases) {
        auto next = one_period_after(d(c.from), c.frequency);
        ASSERT_TRUE(next) << c.from;
        EXPECT_EQ(format_date(*next), c.to) << c.from << " " << records::enum_text(c.frequency);
    }
}

TEST(NextRunRules, AClampedDayStaysClampedAndOnlyNextRunMoves) {
    records::RecurringTemplate tpl;
    tpl.frequency = Frequency::monthly;
    tpl.start_date = d("2025-01-31");
    tpl.next_run = d("2025-01-31");
    // The third step goes past this end date and still succeeds: advancing does not look at it,
    // and stays_active is the separate check.
    tpl.end_date = d("2025-03-01");
    const auto before = tpl;
    std::vector<std::string> runs;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(advance_next_run(tpl));
        runs.push_back(format_date(tpl.next_run));
    }
    // Each step starts from the previous result, not from start_date, so after the February clamp
    // the day remains 28 and does not return to 31.
    EXPECT_EQ(runs, (std::vector<std::string>{"2025-02-28", "2025-03-28", "2025-04-28"}));
    // Putting next_run back and comparing whole records shows that no other member was touched.
    tpl.next_run = before.next_run;
    EXPECT_EQ(tpl, before);
}

TEST(NextRunRules, ADateBeyondTheLastStoredDateIsNoAnswer) {
    records::RecurringTemplate tpl;
    tpl.frequency = Frequency::monthly;
    tpl.next_run = d("9999-12-15");
    EXPECT_FALSE(advance_next_run(tpl));
    // A refused step must leave the template as it was, so the caller still holds a valid date.
    EXPECT_EQ(format_date(tpl.next_run), "9999-12-15");
    // Seven days after 9999-12-30 falls in the year 10000, while the monthly step below ends on
    // 9999-12-30 and is still allowed.
    EXPECT_FALSE(one_period_after(d("9999-12-30"), Frequency::weekly));
    EXPECT_EQ(one_period_after(d("9999-11-30"), Frequency::monthly), d("9999-12-30"));
}

TEST(NextRunRules, DueDateAddsTheTermAndANegativeTermCountsAsZero) {
    EXPECT_EQ(due_date_after(d("2025-01-20"), 14), d("2025-02-03"));
    EXPECT_EQ(due_date_after(d("2025-01-20"), -5), d("2025-01-20"));
    EXPECT_EQ(due_date_after(d("2025-01-20"), 0), d("2025-01-20"));
    // The largest term must be refused without overflowing the day arithmetic.
    EXPECT_FALSE(due_date_after(d("2025-01-20"), std::numeric_limits<std::int64_t>::max()));
    // Day 1 plus 30 is the 31st, the last date that can be stored; one more day has no answer.
    EXPECT_EQ(due_date_after(d("9999-12-01"), 30), d("9999-12-31"));
    EXPECT_FALSE(due_date_after(d("9999-12-01"), 31));
}

TEST(NextRunRules, ATemplateStaysActiveUpToItsEndDate) {
    records::RecurringTemplate tpl;
    tpl.next_run = d("2025-02-28");
    // Without an end date there is no limit. With one, the day itself still counts, and the first
    // later next_run ends the template.
    EXPECT_TRUE(stays_active(tpl));
    tpl.end_date = d("2025-02-28");
    EXPECT_TRUE(stays_active(tpl));
    tpl.next_run = d("2025-03-28");
    EXPECT_FALSE(stays_active(tpl));
}

}  // namespace
}  // namespace quorvane::recurring
