// The built-in ladder and what a level costs: the statutory scale with its
// bounds, simple interest, and the scale (number of decimals) of each result,
// which the API writes as it is.
#include "dunning/rules.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/decimal.hpp"
#include "support/sample_values.hpp"

namespace quorvane::dunning {
namespace {

using records::CostMode;
using records::DunningLevel;

using quorvane::testing::dec;

// The ladder is checked by position, so the order of the levels counts as well as their content.
// Amounts and rates are compared as text, which pins their decimals too: "15" passes where "15.00"
// would not. The id is expected to be empty.
TEST(DefaultLadder, ThreeLevelsWithWholeAmounts) {
    const auto ladder = default_dunning_levels("acme");
    ASSERT_EQ(ladder.size(), 3u);
    const struct {
        std::int64_t ordinal;
        const char* name;
        std::int64_t days;
        CostMode mode;
        const char* fixed;
        bool interest;
        const char* rate;
    } expected[] = {{1, "Betalingsherinnering", 7, CostMode::none, "0", false, "0"},
                    {2, "Aanmaning", 21, CostMode::fixed, "15", false, "0"},
                    {3, "Laatste sommatie", 35, CostMode::wik, "0", true, "8"}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& level = ladder[i];
        EXPECT_EQ(level.company_id, "acme");
        EXPECT_EQ(level.id, "");
        EXPECT_EQ(level.ordinal, expected[i].ordinal);
        EXPECT_EQ(level.name, expected[i].name);
        EXPECT_EQ(level.days_after_due, expected[i].days);
        EXPECT_EQ(level.cost_mode, expected[i].mode);
        EXPECT_EQ(level.fixed_amount.to_string(), expected[i].fixed);
        EXPECT_EQ(level.include_interest, expected[i].interest);
        EXPECT_EQ(level.interest_rate.to_string(), expected[i].rate);
        EXPECT_TRUE(level.active);
    }
}

// The scale is 15 % of the first 2500, 10 % of the next 2500, 5 % of the next 5000, 1 % of the
// next 190000 and 0.5 % above that, at least 40 and at most 6775. So 266.66 gives 39.999 and is
// lifted to 40, 266.67 gives 40.0005 and stands, and 3000 gives 375 + 50 = 425. Nothing is rounded
// here, hence the long decimals; the minimum and the capped 6775 come out plain. Zero and negative
// amounts cost nothing, not the minimum.
TEST(WikCosts, BracketsBoundsAndScale) {
    const struct {
        const char* amount;
        const char* costs;
    } cases[] = {
        {"0", "0"},
        {"-5", "0"},
        {"100.00", "40"},
        {"266.66", "40"},
        {"266.67", "40.0005"},
        {"1000.00", "150.0000"},
        {"3000", "425.00"},
        {"5000.00", "625.000"},
        {"10000.00", "875.0000"},
        {"200000.00", "2775.0000"},
        {"1000000.00", "6775.00000"},
        {"2000000.00", "6775"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(wik_costs(dec(c.amount)).value().to_string(), c.costs);
    }
}

// A year counts 365 days: 1000.00 x 8 % x 73/365 is a fifth of 80, so 16, with the decimals of the
// calculation left on.
TEST(InterestAmount, SimpleYearlyInterest) {
    EXPECT_EQ(interest_amount(dec("1000.00"), dec("8"), 73).value().to_string(), "16.00000");
    const struct {
        const char* amount;
        const char* rate;
        std::int64_t days;
    } zero_cases[] = {{"1000.00", "0", 30}, {"1000.00", "8", 0}, {"1000.00", "8", -3},
                      {"0", "8", 30},       {"-10", "8", 30},    {"1000.00", "-1", 30}};
    // A zero or negative amount, rate or number of days gives zero interest, not a negative charge
    // or an error. Only the value is checked, so the decimals of that zero are left open.
    for (const auto& c : zero_cases) {
        SCOPED_TRACE(std::string(c.amount) + " " + c.rate + " " + std::to_string(c.days));
        EXPECT_TRUE(interest_amount(dec(c.amount), dec(c.rate), c.days).value().is_zero());
    }
}

// Sets just the four fields that decide a charge and leaves the rest of the level at its defaults.
// The amounts are passed as text so that a case can choose their decimals, as with "0.00" against
// "0".
DunningLevel level(CostMode mode, const std::string& fixed, bool interest, const std::string& rate) {
    DunningLevel l;
    l.cost_mode = mode;
    l.fixed_amount = dec(fixed);
    l.include_interest = interest;
    l.interest_rate = dec(rate);
    return l;
}

// Unlike wik_costs and interest_amount, level_costs rounds to two decimals, with ties going to the
// even cent: 12.345 becomes 12.34 and 12.355 becomes 12.36. Values with fewer decimals are not
// padded, so "15" and the minimum "40" stay as they are. For 1210.00 at 40 days, 1210 x 8 % x
// 40/365 is 10.608, so 10.61. A negative fixed amount is charged as 0.
TEST(LevelCosts, RoundedToCentsWithoutPadding) {
    const struct {
        const char* label;
        DunningLevel level;
        const char* amount;
        std::int64_t days;
        const char* costs;
        const char* interest;
    } cases[] = {
        {"built-in 1", default_dunning_levels("c")[0], "1000.00", 73, "0", "0"},
        {"built-in 2", default_dunning_levels("c")[1], "1000.00", 73, "15", "0"},
        {"built-in 3", default_dunning_levels("c")[2], "1000.00", 73, "150.00", "16.00"},
        {"built-in 3 at 40 days", default_dunning_levels("c")[2], "1210.00", 40, "181.50", "10.61"},
        {"30 days", level(CostMode::none, "0", true, "8"), "1000.00", 30, "0", "6.58"},
        {"35 days", level(CostMode::none, "0", true, "8"), "1234.56", 35, "0", "9.47"},
        {"negative fixed", level(CostMode::fixed, "-5", false, "0"), "100", 10, "0", "0"},
        {"fixed tie to even", level(CostMode::fixed, "12.345", false, "0"), "100", 10, "12.34", "0"},
        {"fixed 12.355", level(CostMode::fixed, "12.355", false, "0"), "100", 10, "12.36", "0"},
        {"fixed 0.00 kept", level(CostMode::fixed, "0.00", false, "0"), "100", 10, "0.00", "0"},
        {"wik minimum", level(CostMode::wik, "0", false, "0"), "100.00", 10, "40", "0"},
        {"wik 266.67", level(CostMode::wik, "0", false, "0"), "266.67", 10, "40.00", "0"},
        {"interest at 0 days", level(CostMode::none, "0", true, "8"), "1000.00", 0, "0", "0"},
        {"interest not included", level(CostMode::fixed, "5", false, "8"), "1000.00", 73, "5", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto costs = level_costs(c.level, dec(c.amount), c.days).value();
        EXPECT_EQ(costs.costs.to_string(), c.costs);
        EXPECT_EQ(costs.interest.to_string(), c.interest);
    }
}

// The key tells which setting of the level to correct: the fixed amount or the rate. A charge of
// 1e15 is already refused. In the last case the interest would be about 2.7e29, and that must come
// back as the same rate error, not as a failure of the arithmetic.
TEST(LevelCosts, ChargesOutOfRangeAreRefusedWithTheKeyOfTheirField) {
    const struct {
        const char* label;
        DunningLevel level;
        const char* amount;
        std::int64_t days;
        const char* key;
    } cases[] = {
        {"fixed amount stored at the limit", level(CostMode::fixed, "1e15", false, "0"), "100", 10,
         "error.dunning.invalid_amount"},
        {"interest at the limit", level(CostMode::none, "0", true, "1e20"), "1000.00", 30,
         "error.dunning.invalid_rate"},
        {"interest beyond the decimal range", level(CostMode::none, "0", true, "999999999999999.99"),
         "999999999999999.99", 10000, "error.dunning.invalid_rate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto costs = level_costs(c.level, dec(c.amount), c.days);
        ASSERT_FALSE(costs.has_value());
        EXPECT_EQ(costs.error(), c.key);
    }
    // The largest two-decimal amount below 1e15 is still accepted. The interest of 16.00 beside it
    // would carry the sum past 1e15, so the limit holds for each charge and not for the two
    // together.
    EXPECT_EQ(level_costs(level(CostMode::fixed, "999999999999999.99", true, "8"), dec("1000.00"), 73)
                  .value()
                  .costs.to_string(),
              "999999999999999.99");
}

}  // namespace
}  // namespace quorvane::dunning
