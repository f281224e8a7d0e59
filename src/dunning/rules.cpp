/*
 * Works out what a level charges from its arguments alone, without reading a database or a clock.
 * level_costs is the entry: it picks the costs by mode, adds interest where the level asks for it,
 * and passes both through one step that rounds and checks the limit. Inside, failures travel as
 * DecimalError; only that last step turns them into the error keys a caller can show. The scale
 * and the interest stay unrounded until then, so rounding happens once for each figure.
 */
#include "dunning/rules.hpp"

#include <array>
#include <string>

#include "common/try.hpp"
#include "dunning/level_rules.hpp"

namespace quorvane::dunning {
namespace {

using records::CostMode;
using records::DunningLevel;

Decimal whole(std::int64_t value) { return Decimal::from_integer(value); }

// The id stays empty, which has_own_level_id reads as a level that still needs one. Amount and
// rate come in as whole numbers and therefore carry no decimals.
DunningLevel built_in(std::string_view company_id, std::int64_t ordinal, std::string_view name,
                      std::int64_t days_after_due, CostMode mode, std::int64_t fixed, bool interest,
                      std::int64_t rate) {
    return DunningLevel{.company_id = std::string(company_id),
                        .id = "",
                        .ordinal = ordinal,
                        .name = std::string(name),
                        .days_after_due = days_after_due,
                        .cost_mode = mode,
                        .fixed_amount = whole(fixed),
                        .include_interest = interest,
                        .interest_rate = whole(rate),
                        .active = true};
}

// A bracket of the wik scale: its size and its rate as an exact quotient.
struct Bracket {
    // The width of the bracket, not its upper bound: the widths 2500, 2500, 5000 and 190000 add up
    // to 200000.
    std::int64_t size;
    std::int64_t numerator;
    std::int64_t denominator;
};

constexpr std::array<Bracket, 4> wik_brackets{{{2500, 15, 100}, {2500, 10, 100}, {5000, 5, 100}, {190000, 1, 100}}};
// The size is not read: this rate applies to whatever is left after the four brackets. 0.5 % is
// written as 5/1000 to stay in whole numbers.
constexpr Bracket wik_rest{0, 5, 1000};
constexpr std::int64_t wik_minimum = 40;
constexpr std::int64_t wik_maximum = 6775;

std::expected<Decimal, DecimalError> rate_of(const Bracket& bracket) {
    return whole(bracket.numerator).div(whole(bracket.denominator));
}

std::expected<Decimal, DecimalError> costs_of(const DunningLevel& level, const Decimal& amount) {
    switch (level.cost_mode) {
        case CostMode::none:
            return Decimal::zero();
        case CostMode::fixed:
            // A negative amount counts as 0 here, so a level that did not pass
            // validate_dunning_level cannot lower the claim.
            return level.fixed_amount.is_negative() ? Decimal::zero() : level.fixed_amount;
        case CostMode::wik:
            return wik_costs(amount);
    }
    // Reached only if cost_mode holds a value outside the enum.
    return Decimal::zero();
}

// amount x fraction, where the fraction is a quotient carried to full precision:
// when the exact product needs more digits than a Decimal holds, the fraction
// gives up its last decimals until the product fits (the digits it loses lie far
// below the cent).
std::expected<Decimal, DecimalError> product(const Decimal& amount, Decimal fraction) {
    // Ends at the latest when the fraction has no decimals left; an overflow is then returned to
    // the caller. Errors other than overflow are returned at once, as fewer decimals would not
    // cure them.
    while (true) {
        auto result = amount.mul(fraction);
        if (result || result.error() != DecimalError::overflow || fraction.scale() == 0) return result;
        fraction = fraction.round_dp(fraction.scale() - 1);
    }
}

// A charge of the letter rounded to 2 decimals; `error` when it left the
// decimal range or reaches the amount limit.
std::expected<Decimal, std::string_view> charge(const std::expected<Decimal, DecimalError>& amount,
                                                std::string_view error) {
    if (!amount) return std::unexpected(error);
    // Rounds before the limit check, so a value just under the limit that rounds up to it is
    // refused too.
    const Decimal rounded = amount->round_dp(2);
    if (!below_amount_limit(rounded)) return std::unexpected(error);
    return rounded;
}

}  // namespace

std::vector<DunningLevel> default_dunning_levels(std::string_view company_id) {
    return {
        built_in(company_id, 1, "Betalingsherinnering", 7, CostMode::none, 0, false, 0),
        built_in(company_id, 2, "Aanmaning", 21, CostMode::fixed, 15, false, 0),
        built_in(company_id, 3, "Laatste sommatie", 35, CostMode::wik, 0, true, 8),
    };
}

std::expected<LevelCosts, std::string_view> level_costs(const DunningLevel& level, const Decimal& amount,
                                                        std::int64_t days_overdue) {
    // Costs come first, so when both figures fail the caller gets the amount error.
    QV_TRY(const Decimal costs, charge(costs_of(level, amount), invalid_amount));
    Decimal interest;
    if (days_overdue > 0 && level.include_interest) {
        QV_TRY(interest, charge(interest_amount(amount, level.interest_rate, days_overdue), invalid_rate));
    }
    return LevelCosts{costs, interest};
}

std::expected<Decimal, DecimalError> wik_costs(const Decimal& amount) {
    // Must come before the minimum below, or an amount of 0 would cost 40.
    if (amount <= Decimal::zero()) return Decimal::zero();
    Decimal remaining = amount;
    Decimal total;
    // Takes a slice per bracket until nothing remains. For 12000 the slices are 2500, 2500, 5000
    // and 2000, giving 375 + 250 + 250 + 20 = 895.
    for (const auto& bracket : wik_brackets) {
        if (remaining <= Decimal::zero()) break;
        const Decimal size = whole(bracket.size);
        // Equal values: the remaining amount (with its own scale) is taken.
        const Decimal take = remaining <= size ? remaining : size;
        QV_TRY(const Decimal rate, rate_of(bracket));
        QV_TRY(const Decimal charge, take.mul(rate));
        QV_TRY(total, total.add(charge));
        QV_TRY(remaining, remaining.sub(take));
    }
    // Only amounts above 200000 get here, with 2775 from the full brackets. The maximum of 6775 is
    // reached at 1000000, where the remaining 800000 adds 4000.
    if (remaining > Decimal::zero()) {
        QV_TRY(const Decimal rate, rate_of(wik_rest));
        QV_TRY(const Decimal charge, remaining.mul(rate));
        QV_TRY(total, total.add(charge));
    }
    // An amount of 100 yields 15 and is raised to 40; from about 266.67 on, 15 % exceeds the
    // minimum.
    if (total < whole(wik_minimum)) return whole(wik_minimum);
    if (total > whole(wik_maximum)) return whole(wik_maximum);
    return total;
}

std::expected<Decimal, DecimalError> interest_amount(const Decimal& amount, const Decimal& rate, std::int64_t days) {
    if (amount <= Decimal::zero() || rate <= Decimal::zero() || days <= 0) return Decimal::zero();
    QV_TRY(const Decimal per_unit, rate.div(whole(100)));
    QV_TRY(const Decimal yearly, amount.mul(per_unit));
    QV_TRY(const Decimal year_part, whole(days).div(whole(365)));
    // days/365 seldom ends as a decimal, so this multiplication goes through product and not a
    // plain mul. For 1210 at 8 % over 40 days: 96.80 a year x 40/365 = 10.608..., which
    // level_costs rounds to 10.61.
    return product(yearly, year_part);
}

}  // namespace quorvane::dunning
