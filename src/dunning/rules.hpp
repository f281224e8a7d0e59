#pragma once
// The dunning ladder and what one level costs: the built-in ladder every
// company starts with, the collection costs of a level (none, a fixed amount,
// or the statutory "wik" scale) and its simple yearly interest.
//
//   auto ladder = default_dunning_levels("default");        // 3 levels, no ids yet
//   auto costs = level_costs(ladder[2], open, 40);          // {181.50, 10.61} on 1210.00
//
// Amounts keep their scale: a fixed amount of 15 costs the whole number 15, a
// clamped wik result is 40 or 6775 without decimals. Costs and interest are
// rounded half to even to 2 decimals, never padded.
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "common/decimal.hpp"
#include "dunning/dunning_records.hpp"

namespace quorvane::dunning {

// The three built-in levels for `company_id`, in ordinal order, each without an
// id (whoever stores them draws the ids from the "dunning_level" counter).
std::vector<records::DunningLevel> default_dunning_levels(std::string_view company_id);

struct LevelCosts {
    Decimal costs;
    Decimal interest;
};

// The costs and the interest that `level` charges on `amount` at `days_overdue`,
// each rounded to 2 decimals. Interest only for more than 0 days and only when
// the level includes it, whatever its cost mode. Costs that leave the decimal
// range or reach the amount limit are refused with "error.dunning.invalid_amount",
// interest so with "error.dunning.invalid_rate" (a rate or amount stored before
// the limit, or a high rate over many years).
std::expected<LevelCosts, std::string_view> level_costs(const records::DunningLevel& level, const Decimal& amount,
                                                        std::int64_t days_overdue);

// The statutory scale, unrounded: 15 % of the first 2500, 10 % of the next 2500,
// 5 % of the next 5000, 1 % up to 200000 and 0.5 % above, at least 40 and at
// most 6775. 0 for an amount of 0 or below.
std::expected<Decimal, DecimalError> wik_costs(const Decimal& amount);

// Simple interest, unrounded: amount x rate/100 x days/365. 0 unless the amount,
// the rate and the days are all above 0.
std::expected<Decimal, DecimalError> interest_amount(const Decimal& amount, const Decimal& rate, std::int64_t days);

}  // namespace quorvane::dunning
