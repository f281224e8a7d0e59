#pragma once
// Unicode data behind normalize_match_text (alphanumeric_table_rules.cpp holds the values).
#include <array>

namespace quorvane::bank::unicode_data {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Sorted by `first`, not overlapping, not adjacent.
extern const std::array<CodePointRange, 809> alphanumeric_ranges;

}  // namespace quorvane::bank::unicode_data
