#pragma once
// Unicode case data behind unicode_lower (unicode_case_table.cpp holds the values).
#include <array>
#include <cstdint>

namespace quorvane::unicode_data {

struct LowerRange {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    std::uint32_t stride;
};

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// All three are sorted by `first` and do not overlap.
extern const std::array<LowerRange, 182> lower_ranges;
extern const std::array<CodePointRange, 157> cased_ranges;
extern const std::array<CodePointRange, 437> case_ignorable_ranges;

}  // namespace quorvane::unicode_data
