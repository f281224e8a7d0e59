/*
 * Maps dates to periods in two ways that must agree: as label texts and as spans of first and last
 * day. Weeks go through ISO week arithmetic on days, while months, quarters and years are worked
 * out from year and month numbers. The bucket labels and bucket_span each hold their own bucket
 * counts, so a change to one needs the same change in the other.
 */
#include "reports/period_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace quorvane::reports {
namespace {

// Months 1 to 3 give 1 and 10 to 12 give 4; `month` must be at least 1, because the unsigned
// subtraction would wrap at 0.
unsigned quarter_of(unsigned month) { return (month - 1) / 3 + 1; }

struct IsoWeek {
    int year;
    unsigned week;
};

// The Thursday of a date's ISO week decides its week-year; the week number
// counts the weeks from that year's first Thursday.
IsoWeek iso_week(Date date) {
    const std::chrono::sys_days day = to_sys_days(date);
    const unsigned from_monday = std::chrono::weekday{day}.iso_encoding() - 1;
    // Going back to Monday and on three days finds the Thursday: Sunday 2023-01-01 goes back 6
    // days to 2022-12-26, then to 2022-12-29, so its week belongs to 2022.
    const Date thursday = from_sys_days(day - std::chrono::days{from_monday} + std::chrono::days{3});
    // Zero-based, so a Thursday on 1 to 7 January gives week 1; 2022-12-29 is 362 days in, and 362
    // / 7 + 1 = 52.
    const std::int64_t into_year = days_between(Date{thursday.year, 1, 1}, thursday);
    return {thursday.year, static_cast<unsigned>(into_year / 7 + 1)};
}

std::string month_label(int year, unsigned month) { return fmt::format("{:04}-{:02}", year, month); }
std::string quarter_label(int year, unsigned quarter) { return fmt::format("{:04}-Q{}", year, quarter); }

// `count` labels of steps of `months` (1 or 3) back from today, oldest first.
std::vector<std::string> calendar_buckets(Date today, int count, unsigned months) {
    std::vector<std::string> labels;
    int year = today.year;
    unsigned step = months == 3 ? quarter_of(today.month) : today.month;
    const unsigned last = months == 3 ? 4 : 12;
    for (int i = 0; i < count; ++i) {
        labels.push_back(months == 3 ? quarter_label(year, step) : month_label(year, step));
        // The step wraps before it is used again, so no label gets month or quarter 0: after
        // 2025-01 comes 2024-12.
        if (--step == 0) {
            step = last;
            --year;
        }
    }
    std::reverse(labels.begin(), labels.end());
    return labels;
}

}  // namespace

std::string_view period_name(Period period) {
    switch (period) {
        case Period::week:
            return "week";
        case Period::quarter:
            return "quarter";
        case Period::year:
            return "year";
        case Period::month:
            break;
    }
    return "month";
}

Period revenue_period(const std::optional<std::string>& name) {
    // An empty optional equals no text, so a missing name falls through to month.
    if (name == "week") return Period::week;
    return top_customers_period(name);
}

Period top_customers_period(const std::optional<std::string>& name) {
    if (name == "quarter") return Period::quarter;
    if (name == "year") return Period::year;
    return Period::month;
}

std::string period_label(Date date, Period period) {
    switch (period) {
        case Period::week: {
            const IsoWeek week = iso_week(date);
            return fmt::format("{:04}-W{:02}", week.year, week.week);
        }
        case Period::quarter:
            return quarter_label(date.year, quarter_of(date.month));
        case Period::year:
            return fmt::format("{:04}", date.year);
        case Period::month:
            break;
    }
    return month_label(date.year, date.month);
}

std::vector<std::string> period_bucket_labels(Date today, Period period) {
    switch (period) {
        case Period::week: {
            std::vector<std::string> labels;
            // 77 is 11 weeks, so the loop gives 12 labels; steps of exactly 7 days hit each ISO
            // week once, also across a new year.
            for (int back = 77; back >= 0; back -= 7) labels.push_back(period_label(add_days(today, -back), period));
            return labels;
        }
        case Period::quarter:
            return calendar_buckets(today, 8, 3);
        case Period::year: {
            std::vector<std::string> labels;
            for (int year = today.year - 4; year <= today.year; ++year) labels.push_back(fmt::format("{:04}", year));
            return labels;
        }
        case Period::month:
            break;
    }
    return calendar_buckets(today, 12, 1);
}

bool in_current_period(Date date, Date today, Period period) {
    // With the years equal, comparing bare month or quarter numbers below is enough.
    if (date.year != today.year) return false;
    switch (period) {
        case Period::year:
            return true;
        case Period::quarter:
            return quarter_of(date.month) == quarter_of(today.month);
        case Period::week:
        case Period::month:
            break;
    }
    return date.month == today.month;
}

namespace {

// The first day of the month `index` months after January of year 0.
Date month_start(std::int64_t index) {
    // Division truncates toward zero, so negative indexes are shifted to round down: -1 gives year
    // -1 and month 12, not month 0 of year 0.
    const std::int64_t year = index >= 0 ? index / 12 : (index - 11) / 12;
    return Date{static_cast<int>(year), static_cast<unsigned>(index - year * 12 + 1), 1};
}

unsigned months_of(Period period) {
    switch (period) {
        case Period::quarter:
            return 3;
        case Period::year:
            return 12;
        case Period::week:
        case Period::month:
            break;
    }
    return 1;
}

}  // namespace

DateSpan period_span(Date today, Period period, int periods) {
    // Zero or negative `periods` count as 1, so the span never ends before it starts.
    const std::int64_t back = std::max(periods, 1) - 1;
    if (period == Period::week) {
        const auto monday =
            add_days(today, -static_cast<std::int64_t>(std::chrono::weekday{to_sys_days(today)}.iso_encoding() - 1));
        return {add_days(monday, -7 * back), add_days(monday, 6)};
    }
    const std::int64_t months = months_of(period);
    const std::int64_t index = std::int64_t{today.year} * 12 + (today.month - 1);
    // Rounds down to the first month of the period; the second modulo keeps the remainder
    // non-negative for years below 0. For 2025-02 and quarters, index 24301 has remainder 1, so
    // start is 24300, January 2025.
    const std::int64_t start = index - ((index % months) + months) % months;
    // The day before the next period's start is the last day, whatever the month's length. Eight
    // quarters from 2025-02 run from index 24300 - 21, 2023-04-01, to 2025-03-31.
    return {month_start(start - months * back), add_days(month_start(start + months), -1)};
}

DateSpan current_period_span(Date today, Period period) {
    // Week becomes month here to match in_current_period, which compares months for both.
    return period_span(today, period == Period::week ? Period::month : period, 1);
}

DateSpan bucket_span(Date today, Period period) {
    const int periods = period == Period::week || period == Period::month ? 12 : period == Period::quarter ? 8 : 5;
    return period_span(today, period, periods);
}

}  // namespace quorvane::reports
