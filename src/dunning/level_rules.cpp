/*
 * Returns the error key of the first rule that a level or text cell breaks, so the order of the
 * checks decides which error a caller sees. The service runs these checks before it writes.
 */
#include "dunning/level_rules.hpp"

#include "common/white_space.hpp"
#include "invoicing/amount_rules.hpp"

namespace quorvane::dunning {

std::expected<void, std::string_view> validate_dunning_level(const records::DunningLevel& level) {
    if (is_blank(level.name)) return std::unexpected(name_required);
    if (level.ordinal <= 0) return std::unexpected(invalid_ordinal);
    if (level.days_after_due < 0) return std::unexpected(invalid_days);
    // The sign matters only in mode fixed, because costs_of in rules.cpp reads the fixed amount in
    // no other mode.
    if ((level.cost_mode == records::CostMode::fixed && level.fixed_amount.is_negative()) ||
        !below_amount_limit(level.fixed_amount))
        return std::unexpected(invalid_amount);
    if ((level.include_interest && level.interest_rate.is_negative()) || !below_amount_limit(level.interest_rate))
        return std::unexpected(invalid_rate);
    return {};
}

std::expected<void, std::string_view> validate_dunning_text(const records::DunningText& text) {
    if (is_blank(text.segment)) return std::unexpected(segment_required);
    return {};
}

bool has_own_level_id(std::string_view id) { return !is_blank(id); }

Decimal stored_decimal(std::string_view text) { return invoicing::decimal_or_zero(text); }

}  // namespace quorvane::dunning
