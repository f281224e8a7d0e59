/*
 * Reads, formats and calculates calendar dates between Date::min_year and Date::max_year, and
 * writes moments as UTC text. Reading goes through one DateScanner, whose methods share a position
 * and hand back the first fault; parse_date is read_date without the reason. Day arithmetic goes
 * through sys_days, and from_sys_days clamps to the year range, so a sum beyond it gives the first
 * or last date. Month arithmetic works on a count of months instead.
 */
#include "common/dates.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "common/white_space.hpp"

namespace quorvane {

namespace {

using namespace std::chrono;

// The date reader: one pass over the text, part after part.
class DateScanner {
public:
    explicit DateScanner(std::string_view text) : text_(text) {}

    // The first fault decides the error, and the range is checked only once the whole text has
    // been read: "2024-13-01x" is trailing input, not out of range.
    std::expected<Date, DateError> scan() {
        std::int64_t year = 0;
        unsigned month = 0;
        unsigned day = 0;
        if (auto fault = scan_year(year)) return std::unexpected(*fault);
        if (auto fault = scan_hyphen()) return std::unexpected(*fault);
        if (auto fault = scan_small(month)) return std::unexpected(*fault);
        if (auto fault = scan_hyphen()) return std::unexpected(*fault);
        if (auto fault = scan_small(day)) return std::unexpected(*fault);
        skip_blanks();
        if (!at_end()) return std::unexpected(DateError::trailing_input);
        if (year < Date::min_year || year > Date::max_year ||
            !is_valid_date(static_cast<int>(year), month, day))
            return std::unexpected(DateError::out_of_range);
        return Date{static_cast<int>(year), month, day};
    }

private:
    using Fault = std::optional<DateError>;

    bool at_end() const { return pos_ >= text_.size(); }
    bool at_digit() const { return !at_end() && text_[pos_] >= '0' && text_[pos_] <= '9'; }

    // What is wrong where a part was expected.
    Fault missing() const { return at_end() ? DateError::premature_end : DateError::invalid_characters; }

    void skip_blanks() {
        while (std::size_t length = white_space_length(text_.substr(pos_))) pos_ += length;
    }

    // Reads up to `max_digits` digits (at least one); larger values saturate.
    Fault scan_digits(std::size_t max_digits, std::int64_t& value) {
        // A signed year may have any number of digits. Further digits are still consumed but the
        // value stays at this cap, so "+99999999" becomes 1,000,000 and the sum cannot overflow.
        constexpr std::int64_t saturation = 1'000'000;
        const std::size_t first = pos_;
        for (; at_digit() && pos_ - first < max_digits; ++pos_)
            value = std::min(value * 10 + (text_[pos_] - '0'), saturation);
        if (pos_ == first) return missing();
        return std::nullopt;
    }

    // Without a sign at most four digits are taken, so "20245-01-01" stops at the 5 and fails in
    // scan_hyphen. With a sign the limit is the text's own length, which is no limit. Blanks may
    // precede the sign but not follow it.
    Fault scan_year(std::int64_t& year) {
        skip_blanks();
        const bool signed_year = !at_end() && (text_[pos_] == '+' || text_[pos_] == '-');
        const bool negative = signed_year && text_[pos_] == '-';
        if (signed_year) ++pos_;
        if (auto fault = scan_digits(signed_year ? text_.size() : 4, year)) return fault;
        if (negative) year = -year;
        return std::nullopt;
    }

    // Blanks are skipped before each part, so "2024 - 3 - 5" reads as 2024-03-05.
    Fault scan_hyphen() {
        skip_blanks();
        if (at_end() || text_[pos_] != '-') return missing();
        ++pos_;
        return std::nullopt;
    }

    // Takes one or two digits and leaves a third for the next step, which then reports it. The
    // value is 0 to 99 here; whether it is a real month or day is settled in scan().
    Fault scan_small(unsigned& value) {
        skip_blanks();
        std::int64_t read = 0;
        if (auto fault = scan_digits(2, read)) return fault;
        value = static_cast<unsigned>(read);
        return std::nullopt;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

sys_days clamp_to_range(sys_days days) {
    static const sys_days first = to_sys_days(Date{Date::min_year, 1, 1});
    static const sys_days last = to_sys_days(Date{Date::max_year, 12, 31});
    return std::clamp(days, first, last);
}

}  // namespace

std::string_view date_error_message(DateError error) {
    switch (error) {
        case DateError::premature_end: return "premature end of input";
        case DateError::invalid_characters: return "input contains invalid characters";
        case DateError::trailing_input: return "trailing input";
        case DateError::out_of_range: return "input is out of range";
    }
    // Reached only by a value that is none of the enumerators.
    return "input is out of range";
}

std::expected<Date, DateError> read_date(std::string_view text) { return DateScanner(text).scan(); }

std::optional<Date> parse_date(std::string_view text) {
    auto date = read_date(text);
    if (!date) return std::nullopt;
    return *date;
}

namespace {

// `value` as `digits` decimal digits, zero-padded, at `at` of `text`.
void put_digits(std::string& text, std::size_t at, unsigned value, std::size_t digits) {
    // Fills from the last digit backwards: 7 in two digits puts '7' at `at` + 1, then '0' at `at`.
    // Higher digits that do not fit are dropped, so the caller checks the value first, and the
    // text must already be long enough.
    for (std::size_t i = digits; i-- > 0; value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
}

}  // namespace

std::string format_date(Date date) {
    // The common case written by hand: reports format a date for every document.
    if (date.year >= 0 && date.year <= 9999 && date.month <= 99 && date.day <= 99) {
        // The hyphens are already in place; only positions 0-3, 5-6 and 8-9 are overwritten.
        std::string text = "0000-00-00";
        put_digits(text, 0, static_cast<unsigned>(date.year), 4);
        put_digits(text, 5, date.month, 2);
        put_digits(text, 8, date.day, 2);
        return text;
    }
    // Reached when month or day is above 99: a Date is not checked on being made, and a width in
    // fmt is a minimum, so no digit is lost.
    if (date.year >= 0 && date.year <= 9999) return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
    // Years outside 0 to 9999 carry a sign, which scan_year needs to read more than four digits:
    // 12024 starts "+12024", and -5 starts "-0005".
    const char sign = date.year < 0 ? '-' : '+';
    return fmt::format("{}{:04}-{:02}-{:02}", sign, std::abs(date.year), date.month, date.day);
}

bool is_valid_date(int year, unsigned month, unsigned day) {
    // Checked before the conversion, because std::chrono::year holds a narrower range than int.
    // ok() then covers month lengths and leap years.
    if (year < Date::min_year || year > Date::max_year) return false;
    return year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}}.ok();
}

// With a valid month, a day past its end runs on into the next one: 31 April counts as 1 May.
sys_days to_sys_days(Date date) {
    return sys_days{year_month_day{std::chrono::year{date.year}, std::chrono::month{date.month},
                                   std::chrono::day{date.day}}};
}

Date from_sys_days(sys_days days) {
    const year_month_day ymd{clamp_to_range(days)};
    return Date{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day())};
}

Date add_days(Date date, std::int64_t days) {
    // Kept within the year range before the sum, so it cannot overflow.
    constexpr std::int64_t span = 2 * 366 * (std::int64_t{Date::max_year} + 1);
    return from_sys_days(to_sys_days(date) + std::chrono::days{std::clamp(days, -span, span)});
}

// Negative when `to` is the earlier date.
std::int64_t days_between(Date from, Date to) { return (to_sys_days(to) - to_sys_days(from)).count(); }

// Counts months from January of year 0, then cuts the day to the target month's length. 2024-01-31
// plus 13 months: 24288 + 13 = 24301, which is year 2025 and month 2, so the result is 2025-02-28.
// The month must be at least 1, as the subtraction is unsigned.
Date add_months_clamped(Date date, std::uint32_t months) {
    const std::int64_t total = std::int64_t{date.year} * 12 + (date.month - 1) + months;
    // Division rounds towards zero, so negative totals are shifted to round down: December of year
    // -1 is total -1, giving year -1 and month 12 rather than year 0 and month 0.
    const std::int64_t target_year = total >= 0 ? total / 12 : (total - 11) / 12;
    if (target_year > Date::max_year) return Date{Date::max_year, 12, 31};
    const auto target_month = static_cast<unsigned>(total - target_year * 12 + 1);
    const year_month_day_last last{std::chrono::year{static_cast<int>(target_year)},
                                   month_day_last{std::chrono::month{target_month}}};
    const unsigned last_day = static_cast<unsigned>(last.day());
    return Date{static_cast<int>(target_year), target_month, std::min(date.day, last_day)};
}

// The day depends on the process's time zone, unlike time_text, which is in UTC. tm_year counts
// from 1900 and tm_mon from 0, hence the two corrections.
Date today_local() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return Date{local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday)};
}

std::string time_text(system_clock::time_point moment) {
    // floor rounds down for moments before 1970 too, so the time of day is never negative.
    const auto day = floor<days>(moment);
    const year_month_day ymd{day};
    const hh_mm_ss clock{floor<nanoseconds>(moment - day)};
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                   static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                   clock.hours().count(), clock.minutes().count(), clock.seconds().count());
    const std::int64_t fraction = clock.subseconds().count();
    // The fraction takes the shortest of no, three, six or nine digits that loses nothing:
    // 250,000,000 ns gives ".250" and 1,500,000 ns gives ".001500".
    if (fraction % 1'000'000 == 0 && fraction != 0) text += fmt::format(".{:03}", fraction / 1'000'000);
    else if (fraction % 1'000 == 0 && fraction != 0) text += fmt::format(".{:06}", fraction / 1'000);
    else if (fraction != 0) text += fmt::format(".{:09}", fraction);
    return text + "+00:00";
}

std::string now_time_text() { return time_text(system_clock::now()); }

}  // namespace quorvane
