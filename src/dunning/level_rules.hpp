#pragma once
// The checks of a level and a text cell before they are saved, and the reading
// of the decimal texts a level row holds.
//
//   if (auto valid = validate_dunning_level(level); !valid) return validation_error(valid.error());
#include <expected>
#include <string_view>

#include "common/decimal.hpp"
#include "dunning/dunning_records.hpp"
#include "records/error_catalogue.hpp"

namespace quorvane::dunning {

inline constexpr std::string_view name_required = records::error_keys::dunning_name_required;
inline constexpr std::string_view invalid_ordinal = records::error_keys::dunning_invalid_ordinal;
inline constexpr std::string_view invalid_days = records::error_keys::dunning_invalid_days;
inline constexpr std::string_view invalid_amount = records::error_keys::dunning_invalid_amount;
inline constexpr std::string_view invalid_rate = records::error_keys::dunning_invalid_rate;
inline constexpr std::string_view segment_required = records::error_keys::dunning_segment_required;

// The key of the first rule the level breaks: a name that is not blank, an
// ordinal of at least 1, days not below 0, a fixed amount not below 0 in mode
// fixed, a rate not below 0 when interest is included. The fixed amount and the
// rate lie below the amount limit in every mode, like every amount written.
std::expected<void, std::string_view> validate_dunning_level(const records::DunningLevel& level);

// A text cell needs a segment that is not blank; nothing else is checked.
std::expected<void, std::string_view> validate_dunning_text(const records::DunningText& text);

// Whether a saved level brings its own id (one that is not blank); a blank id
// gets a new one from the counter.
bool has_own_level_id(std::string_view id);

// A stored amount or rate: trimmed, then a plain or scientific decimal; any
// other text, the empty one included, reads as 0.
Decimal stored_decimal(std::string_view text);

}  // namespace quorvane::dunning
