#pragma once
// The scheduler's reading of its settings.
#include <cstdint>
#include <string_view>

namespace quorvane::recurring {

// Seconds between two scheduler ticks for the stored `scheduler_interval_secs`:
// an unsigned decimal number (an optional "+", then digits only, at most
// 2^64 - 1) and at least 60; any other text counts as 3600.
std::uint64_t scheduler_interval_secs(std::string_view text);

}  // namespace quorvane::recurring
