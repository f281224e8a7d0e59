#pragma once
// The calendar periods of the dashboard: the period a route chooses from its
// query, the label of the period that holds a date, the buckets of the revenue
// series and the test whether a date lies in today's period.
//
//   auto period = revenue_period(query.period);         // "month" unless week/quarter/year
//   period_label(*parse_date("2024-12-30"), period);    // "2025-W01" for week
//
// Labels of one period have one form ("2025-W01", "2025-02", "2025-Q1", "2025"),
// so for four-digit years their text order is their order in time.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dates.hpp"

namespace quorvane::reports {

enum class Period { week, month, quarter, year };

std::string_view period_name(Period period);

// The revenue series: "week", "month", "quarter" and "year" exactly; anything
// else, and none, is month.
Period revenue_period(const std::optional<std::string>& name);
// The top customers: "month", "quarter" and "year" exactly; anything else is month.
Period top_customers_period(const std::optional<std::string>& name);

// The label of the period that holds `date`; weeks are ISO 8601 weeks.
std::string period_label(Date date, Period period);

// The buckets of the revenue series ending with today's period, oldest first:
// 12 weeks, 12 months, 8 quarters or 5 years.
std::vector<std::string> period_bucket_labels(Date today, Period period);

// Whether `date` lies in the same calendar month, quarter or year as `today`
// (week counts as month).
bool in_current_period(Date date, Date today, Period period);

// The days from `first` to `last`, both included.
struct DateSpan {
    Date first;
    Date last;
};
// The days of today's period and the `periods` - 1 periods before it; weeks
// are ISO weeks (Monday to Sunday).
DateSpan period_span(Date today, Period period, int periods);
// The days that in_current_period keeps.
DateSpan current_period_span(Date today, Period period);
// The days whose label is one of period_bucket_labels.
DateSpan bucket_span(Date today, Period period);

}  // namespace quorvane::reports
