#pragma once
// Calendar dates ("%Y-%m-%d"), today's local date, and the time text written
// for moments the program records itself.
//
//   auto due = parse_date("2024-1-5");                   // 2024-01-05
//   format_date(add_days(*due, 14));                      // "2024-01-19"
//   time_text(now);                                       // "2024-01-05T10:11:12.345+00:00"
#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// A proleptic Gregorian date. Values made by the functions below are always
// valid; years run from min_year to max_year.
struct Date {
    static constexpr int min_year = -32767;
    static constexpr int max_year = 32767;

    int year = 1970;
    unsigned month = 1;  // 1..12
    unsigned day = 1;    // 1..last day of the month

    auto operator<=>(const Date&) const = default;
};

// Faults of the date reader; their messages are the whole refusal text.
enum class DateError {
    premature_end,       // "premature end of input"
    invalid_characters,  // "input contains invalid characters"
    trailing_input,      // "trailing input"
    out_of_range,        // "input is out of range"
};

std::string_view date_error_message(DateError error);

// Reads year "-" month "-" day. The year has 1 to 4 digits, or any number of
// digits after an explicit "+" or "-"; month and day have 1 or 2 digits
// ("2024-1-5" is 5 January 2024). White space (Unicode) is skipped before
// each number and after each part, so " 2024 - 01 - 05 " reads too.
std::expected<Date, DateError> read_date(std::string_view text);
// read_date without the reason.
std::optional<Date> parse_date(std::string_view text);

// "%Y-%m-%d" with a four-digit year; a year outside 0..9999 gets an explicit
// sign and at least four digits ("+10000-01-01", "-0001-12-31").
std::string format_date(Date date);

// Whether year/month/day name a real day within the year range.
bool is_valid_date(int year, unsigned month, unsigned day);

std::chrono::sys_days to_sys_days(Date date);
Date from_sys_days(std::chrono::sys_days days);

Date add_days(Date date, std::int64_t days);
// to - from in days: the same date gives 0, the day after `from` gives 1.
std::int64_t days_between(Date from, Date to);
// `months` calendar months later; a day the target month lacks becomes that
// month's last day (31 January + 1 month is 28 or 29 February).
Date add_months_clamped(Date date, std::uint32_t months);

// Today in the server's local time zone (TZ).
Date today_local();

// A moment as RFC 3339 UTC text: "YYYY-MM-DDTHH:MM:SS", then a fraction of 3,
// 6 or 9 digits (the fewest that hold it exactly) only when it is not zero,
// then "+00:00" (never "Z"). Texts of this form order like their moments.
std::string time_text(std::chrono::system_clock::time_point moment);
std::string now_time_text();

}  // namespace quorvane
