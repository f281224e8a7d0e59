// Dashboard periods: the period each route chooses, ISO week labels around New
// Year, the buckets of the revenue series, the current-period test, and the
// spans of days that the views read for them.
#include "reports/period_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::reports {
namespace {

// Takes only texts that read as a date: the optional is dereferenced without a check.
Date date(const char* text) { return *parse_date(text); }

// The name is matched whole, with its case and without trimming; whatever does not match falls
// back to month. Only the revenue series takes "week", so the same text gives month for the top
// customers.
TEST(PeriodChoice, OnlyTheExactNamesChooseAPeriod) {
    struct Case {
        std::optional<std::string> given;
        const char* revenue;
        const char* top;
    };
    const std::vector<Case> cases{
        {std::nullopt, "month", "month"},  {"", "month", "month"},      {"week", "week", "month"},
        {"Week", "month", "month"},        {" week", "month", "month"}, {"weekly", "month", "month"},
        {"quarter", "quarter", "quarter"}, {"year", "year", "year"},    {"Month", "month", "month"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.value_or("<none>"));
        EXPECT_EQ(period_name(revenue_period(c.given)), c.revenue);
        EXPECT_EQ(period_name(top_customers_period(c.given)), c.top);
    }
}

// An ISO week belongs to the year of its Thursday. Monday 2024-12-30 has Thursday 2025-01-02,
// hence 2025-W01; Sunday 2021-01-03 has Thursday 2020-12-31, hence 2020-W53. Years are padded to
// four digits, as 0999 shows.
TEST(PeriodLabel, WeeksFollowIsoWeekYearsAcrossNewYear) {
    struct Case {
        const char* date;
        Period period;
        const char* label;
    };
    const std::vector<Case> cases{
        {"2024-12-30", Period::week, "2025-W01"},   {"2021-01-03", Period::week, "2020-W53"},
        {"2025-01-06", Period::week, "2025-W02"},   {"2024-12-29", Period::week, "2024-W52"},
        {"2025-02-10", Period::month, "2025-02"},   {"2025-02-10", Period::quarter, "2025-Q1"},
        {"2025-10-01", Period::quarter, "2025-Q4"}, {"2025-02-10", Period::year, "2025"},
        {"0999-03-01", Period::year, "0999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(period_label(date(c.date), c.period), c.label);
    }
}

// The series has a fixed length per period: 12 weeks, 12 months, 8 quarters, 5 years, today's own
// included. From 2025-W01 eleven steps back pass W52 to W42 of 2024.
TEST(PeriodBuckets, EndWithTodaysPeriodOldestFirst) {
    const auto weeks = period_bucket_labels(date("2024-12-30"), Period::week);
    ASSERT_EQ(weeks.size(), 12u);
    EXPECT_EQ(weeks.front(), "2024-W42");
    EXPECT_EQ(weeks.back(), "2025-W01");

    // ISO year 2020 has 53 weeks, so eleven steps back from W53 end at W42.
    const auto weeks_2021 = period_bucket_labels(date("2021-01-03"), Period::week);
    EXPECT_EQ(weeks_2021.front(), "2020-W42");
    EXPECT_EQ(weeks_2021.back(), "2020-W53");

    const Date today = date("2025-02-10");
    const auto months = period_bucket_labels(today, Period::month);
    ASSERT_EQ(months.size(), 12u);
    EXPECT_EQ(months.front(), "2024-03");
    EXPECT_EQ(months[10], "2025-01");
    EXPECT_EQ(months.back(), "2025-02");
    const auto quarters = period_bucket_labels(today, Period::quarter);
    EXPECT_EQ(quarters, (std::vector<std::string>{"2023-Q2", "2023-Q3", "2023-Q4", "2024-Q1", "2024-Q2", "2024-Q3",
                                                  "2024-Q4", "2025-Q1"}));
    EXPECT_EQ(period_bucket_labels(today, Period::year),
              (std::vector<std::string>{"2021", "2022", "2023", "2024", "2025"}));
}

// The first date is the day judged, the second is today. The same month or quarter of another year
// does not count, while a day later than today does if it lies in the same period, as 2025-03-31
// does seen from 2025-03-01.
TEST(CurrentPeriod, ComparesCalendarMonthQuarterAndYear) {
    EXPECT_FALSE(in_current_period(date("2024-02-10"), date("2025-02-10"), Period::month));
    EXPECT_FALSE(in_current_period(date("2024-02-10"), date("2025-02-10"), Period::quarter));
    EXPECT_FALSE(in_current_period(date("2024-02-10"), date("2025-02-10"), Period::year));
    EXPECT_FALSE(in_current_period(date("2025-01-01"), date("2025-03-31"), Period::month));
    EXPECT_TRUE(in_current_period(date("2025-01-01"), date("2025-03-31"), Period::quarter));
    EXPECT_TRUE(in_current_period(date("2025-01-01"), date("2025-03-31"), Period::year));
    EXPECT_FALSE(in_current_period(date("2025-04-01"), date("2025-03-31"), Period::quarter));
    EXPECT_TRUE(in_current_period(date("2025-03-31"), date("2025-03-01"), Period::month));
}

// A span is exactly the days the rule keeps: every day of it, and no day in the
// weeks around it. Todays at the turns of weeks, months, quarters and years, and
// around 29 February.
TEST(PeriodSpans, HoldExactlyTheDaysOfTheBucketsAndOfTodaysPeriod) {
    const std::vector<const char*> todays = {"2024-12-30", "2021-01-03", "2025-02-10", "2024-02-29", "2024-03-01",
                                             "2025-03-31", "2025-04-01", "2026-12-31", "2026-01-01", "2023-06-15"};
    for (const char* text : todays) {
        const Date today = date(text);
        for (const Period period : {Period::week, Period::month, Period::quarter, Period::year}) {
            SCOPED_TRACE(std::string(text) + " " + std::string(period_name(period)));
            const auto labels = period_bucket_labels(today, period);
            const DateSpan buckets = bucket_span(today, period);
            const DateSpan current = current_period_span(today, period);
            // Forty days on either side catch a span that is too short, and the days inside catch
            // one that is too long. For weeks seen from 2024-12-30 the span runs from Monday
            // 2024-10-14 to Sunday 2025-01-05: it ends with the period, not with today, since
            // later days of that week carry the same label.
            for (Date day = add_days(buckets.first, -40); day <= add_days(buckets.last, 40); day = add_days(day, 1)) {
                const bool labelled =
                    std::find(labels.begin(), labels.end(), period_label(day, period)) != labels.end();
                EXPECT_EQ(labelled, buckets.first <= day && day <= buckets.last) << format_date(day);
            }
            // The same check for the single period around today; this is also where the week form
            // of the current-period test is covered.
            for (Date day = add_days(current.first, -40); day <= add_days(current.last, 40); day = add_days(day, 1))
                EXPECT_EQ(in_current_period(day, today, period), current.first <= day && day <= current.last)
                    << format_date(day);
        }
    }
}

}  // namespace
}  // namespace quorvane::reports
