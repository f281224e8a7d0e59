#pragma once
// The dunning ladder every company starts with, as the rows of table
// `dunning_levels` hold it (amounts and rates as decimal text).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::dunning {

struct LevelRow {
    std::string company_id;
    std::string id;  // empty until the level is stored
    std::int64_t ordinal = 0;
    std::string name;
    std::int64_t days_after_due = 0;
    std::string cost_mode;  // "none", "fixed" or "wik"
    std::string fixed_amount;
    bool include_interest = false;
    std::string interest_rate;
    bool active = true;
};

// The three built-in levels for `company_id`, in ordinal order, each without an id.
std::vector<LevelRow> default_dunning_levels(std::string_view company_id);

}  // namespace quorvane::dunning
