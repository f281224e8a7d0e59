/*
 * Checks calendar dates and moments both as text and in arithmetic. Date texts are read leniently
 * but written in one strict form, and what is written must read back to the same date. Day steps
 * are checked against the day count between the two dates, and month steps for their clamping at
 * the end of a month. Today's date is compared with the UTC clock under time zones set for the
 * length of a block. Moments are written in UTC so that their texts sort in time order.
 */
#include "common/dates.hpp"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono;

// Serves both directions: the reading test takes the text as input, the writing test takes it as
// the expected output.
struct ReadCase {
    std::string text;
    Date date;
};

// Blanks may stand around each part, the no-break space and U+2003 included. Years are taken as
// they stand, so "24-01-01" is the year 24, not 2024. A sign lifts the limit of four year digits,
// which is why "+000002024" is accepted.
TEST(DateRead, AcceptsTheLenientForms) {
    const std::vector<ReadCase> cases = {
        {"2024-02-03", {2024, 2, 3}},
        {"2024-2-3", {2024, 2, 3}},
        {"2024-1-5", {2024, 1, 5}},
        {" 2024 - 01 - 05 ", {2024, 1, 5}},
        {"\t2024-01-05\n", {2024, 1, 5}},
        {"2024-01-05\u00a0", {2024, 1, 5}},
        {"\u20032024-01-05", {2024, 1, 5}},
        {"24-01-01", {24, 1, 1}},
        {"0-1-1", {0, 1, 1}},
        {"+2024-01-05", {2024, 1, 5}},
        {"+000002024-03-05", {2024, 3, 5}},
        {"-0001-12-31", {-1, 12, 31}},
        {"+10000-01-01", {10000, 1, 1}},
        {"2024-02-29", {2024, 2, 29}},
        {"2000-02-29", {2000, 2, 29}},
    };
    for (const auto& c : cases) {
        auto date = read_date(c.text);
        ASSERT_TRUE(date.has_value()) << '"' << c.text << "\": " << date_error_message(date.error());
        EXPECT_EQ(*date, c.date) << c.text;
    }
}

// The message depends on where reading stops. In "2024-123-01" the month takes two digits and a
// "3" stands where a dash must be: invalid. In "2024-01-051" the day takes two digits and the date
// is complete, so the "1" is trailing. Years run from -32767 to 32767, and a year too long for any
// integer must still end as out of range.
TEST(DateRead, RefusalsNameTheFault) {
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string premature = "premature end of input";
    const std::string invalid = "input contains invalid characters";
    const std::string trailing = "trailing input";
    const std::string range = "input is out of range";
    const std::vector<Case> cases = {
        {"", premature},
        {"   ", premature},
        {"+", premature},
        {"2024", premature},
        {"2024-", premature},
        {"2024-01", premature},
        {"2024-01-", premature},
        {"2024/01/05", invalid},
        {"abcd", invalid},
        {"2024-x-01", invalid},
        {"2024--01-01", invalid},
        {"20245-01-01", invalid},  // four digits at most without a sign
        {"2024-123-01", invalid},
        {"+-2024-01-01", invalid},
        {"2024-02-03T00:00", trailing},
        {"2024-01-051", trailing},
        {"2024-01-05 x", trailing},
        {"2024-13-01x", trailing},  // the shape is judged before the range
        {"2024-02-30", range},
        {"2023-02-29", range},
        {"1900-02-29", range},
        {"2024-04-31", range},
        {"2024-13-01", range},
        {"2024-00-10", range},
        {"2024-01-00", range},
        {"+32768-01-01", range},
        {"-32768-01-01", range},
        {"+99999999999999999999-01-01", range},
    };
    for (const auto& c : cases) {
        auto date = read_date(c.text);
        ASSERT_FALSE(date.has_value()) << '"' << c.text << "\" read as " << format_date(*date);
        EXPECT_EQ(date_error_message(date.error()), c.message) << c.text;
        // parse_date must refuse the same texts as read_date; it only gives no reason.
        EXPECT_EQ(parse_date(c.text), std::nullopt) << c.text;
    }
}

// Years 0 to 9999 get four digits and no sign. Later years need the plus, because the reader takes
// at most four digits without one and could not read "10000-01-01" back.
TEST(DateWrite, FourDigitYearsOrAnExplicitSign) {
    const std::vector<ReadCase> cases = {
        {"2024-03-05", {2024, 3, 5}},   {"0999-05-01", {999, 5, 1}},       {"0000-01-01", {0, 1, 1}},
        {"9999-12-31", {9999, 12, 31}}, {"+10000-01-01", {10000, 1, 1}},  {"-0001-12-31", {-1, 12, 31}},
        {"-32767-01-01", {-32767, 1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_date(c.date), c.text);
        EXPECT_EQ(parse_date(c.text), c.date) << "does not read back: " << c.text;
    }
}

// The step counts days in one test and months in another; the month test casts it to an unsigned
// type, so its steps must not be negative.
struct StepCase {
    Date from;
    std::int64_t step;
    Date to;
};

TEST(DateArithmetic, AddDaysCrossesMonthsAndYears) {
    const std::vector<StepCase> cases = {
        {{2024, 1, 31}, 1, {2024, 2, 1}},   {{2024, 2, 28}, 1, {2024, 2, 29}},  {{2023, 12, 31}, 1, {2024, 1, 1}},
        {{2024, 3, 1}, -1, {2024, 2, 29}},  {{2024, 1, 5}, 14, {2024, 1, 19}},  {{2024, 1, 1}, 366, {2025, 1, 1}},
        {{2024, 1, 5}, 0, {2024, 1, 5}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(add_days(c.from, c.step), c.to) << format_date(c.from) << " + " << c.step;
        // The reverse check: the distance between the two dates must be the step itself, sign
        // included.
        EXPECT_EQ(days_between(c.from, c.to), c.step) << format_date(c.from) << " .. " << format_date(c.to);
    }
}

// A step past either end stops at the last or first date of the range. The smallest int64 also
// shows that adding the step to a day number must not overflow on the way.
TEST(DateArithmetic, AddDaysStaysInsideTheYearRange) {
    EXPECT_EQ(add_days({Date::max_year, 12, 31}, 1), (Date{Date::max_year, 12, 31}));
    EXPECT_EQ(add_days({2024, 1, 1}, std::numeric_limits<std::int64_t>::min()), (Date{Date::min_year, 1, 1}));
}

// The day is cut only when the target month is too short: three months after 2024-10-31 is
// 2025-01-31, with the day kept. Two months after December of year -1 is February of year 0, a
// leap year in this calendar, hence day 29.
TEST(DateArithmetic, AddMonthsClampsToTheLastDayOfTheTargetMonth) {
    const std::vector<StepCase> cases = {
        {{2024, 1, 31}, 1, {2024, 2, 29}},  {{2023, 1, 31}, 1, {2023, 2, 28}},  {{2024, 3, 31}, 1, {2024, 4, 30}},
        {{2024, 2, 29}, 12, {2025, 2, 28}}, {{2024, 11, 30}, 3, {2025, 2, 28}}, {{2024, 12, 15}, 1, {2025, 1, 15}},
        {{2024, 10, 31}, 3, {2025, 1, 31}}, {{2024, 1, 15}, 0, {2024, 1, 15}},  {{-1, 12, 31}, 2, {0, 2, 29}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(add_months_clamped(c.from, static_cast<std::uint32_t>(c.step)), c.to)
            << format_date(c.from) << " + " << c.step << " months";
}

// Each step starts from the result before it, so the 31st is lost for good in February. Code that
// wants it back must count from the first date: two months from January 31 give March 31.
TEST(DateArithmetic, AClampedDayStaysClamped) {
    Date run{2024, 1, 31};
    std::vector<std::string> runs;
    for (int i = 0; i < 4; ++i, run = add_months_clamped(run, 1)) runs.push_back(format_date(run));
    EXPECT_EQ(runs, (std::vector<std::string>{"2024-01-31", "2024-02-29", "2024-03-29", "2024-04-29"}));
}

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // The old value is copied before setenv, which may invalidate the pointer from getenv. TZ
        // belongs to the whole process, so no other thread may read the environment or local time
        // meanwhile.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (saved_) ::setenv("TZ", saved_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, which is not the same as set to an empty text; the
    // destructor unsets it in the first case.
    std::optional<std::string> saved_;
};

// The UTC date `offset` from now, read before and after the call under test so
// that a change of day in between cannot fail the test.
template <typename Call>
void expect_date_near(Call call, hours offset) {
    // Shifting the UTC moment and cutting it down to days gives the date on a clock that far
    // ahead: 11:00 on January 5 plus 14 hours is 01:00 on January 6.
    const auto utc_date = [&] { return from_sys_days(floor<days>(system_clock::now() + offset)); };
    const Date before = utc_date();
    const Date got = call();
    const Date after = utc_date();
    EXPECT_TRUE(got == before || got == after) << format_date(got) << " not " << format_date(before);
}

TEST(DateToday, UsesTheLocalTimeZone) {
    {
        // The block ends the zone's life before the next one begins, so each saves and restores
        // the value from outside the test.
        ScopedTimeZone zone("UTC0");
        expect_date_near(today_local, hours{0});
    }
    // POSIX forms, 14 hours east and 12 hours west of UTC: at any moment at
    // least one of them has another date than UTC.
    {
        // POSIX writes the offset as what must be added to local time to reach UTC, so a zone to
        // the east is negative here and the offset passed below has the opposite sign.
        ScopedTimeZone zone("EAST-14");
        expect_date_near(today_local, hours{14});
    }
    {
        ScopedTimeZone zone("WEST12");
        expect_date_near(today_local, hours{-12});
    }
}

// The fraction takes the shortest of the three lengths that loses nothing: 500 milliseconds are
// ".500", 120 microseconds ".000120". Half a second before 1970 counts from the second below it,
// giving 23:59:59.500 and no negative fraction.
TEST(TimeText, FractionOnlyWhenNotZeroInThreeSixOrNineDigits) {
    const sys_days day = to_sys_days({2024, 1, 5});
    const auto moment = day + hours{10} + minutes{11} + seconds{12};
    struct Case {
        system_clock::time_point moment;
        std::string text;
    };
    const std::vector<Case> cases = {
        {moment, "2024-01-05T10:11:12+00:00"},
        {moment + milliseconds{345}, "2024-01-05T10:11:12.345+00:00"},
        {moment + milliseconds{500}, "2024-01-05T10:11:12.500+00:00"},
        {moment + microseconds{1}, "2024-01-05T10:11:12.000001+00:00"},
        {moment + microseconds{120}, "2024-01-05T10:11:12.000120+00:00"},
        {moment + microseconds{123456}, "2024-01-05T10:11:12.123456+00:00"},
        {moment + nanoseconds{1}, "2024-01-05T10:11:12.000000001+00:00"},
        {moment + nanoseconds{100}, "2024-01-05T10:11:12.000000100+00:00"},
        {sys_days{}, "1970-01-01T00:00:00+00:00"},
        {sys_days{} - milliseconds{500}, "1969-12-31T23:59:59.500+00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(time_text(c.moment), c.text);
}

// Plain text order works because "+" sorts before "." and before the digits. So "12+00:00" comes
// before "12.001+00:00", and ".000001+00:00" before ".000001001+00:00". Another sign for the zone,
// such as "Z", would break this.
TEST(TimeText, TextsOrderLikeTheirMoments) {
    const auto base = system_clock::time_point{to_sys_days({2024, 1, 5})} + hours{10};
    const std::vector<system_clock::time_point> moments = {
        base,
        base + nanoseconds{1},
        base + microseconds{1},
        base + microseconds{1} + nanoseconds{1},
        base + milliseconds{1},
        base + milliseconds{100},
        base + milliseconds{100} + nanoseconds{1},
        base + milliseconds{999},
        base + seconds{1},
        base + seconds{10},
    };
    // Neighbours are enough, as the order of texts is transitive.
    for (std::size_t i = 1; i < moments.size(); ++i)
        EXPECT_LT(time_text(moments[i - 1]), time_text(moments[i])) << i;
}

TEST(TimeText, NowIsWrittenInTheSameForm) {
    const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");
    EXPECT_TRUE(std::regex_match(now_time_text(), form)) << now_time_text();
}

}  // namespace
}  // namespace quorvane
