/*
 * Reads the scheduler interval from text, falling back to a default for anything unreadable and
 * raising short intervals to a minimum.
 */
#include "recurring/schedule_rules.hpp"

#include <algorithm>
#include <charconv>

namespace quorvane::recurring {

namespace {
constexpr std::uint64_t fallback_secs = 3600;
constexpr std::uint64_t shortest_secs = 60;
}  // namespace

std::uint64_t scheduler_interval_secs(std::string_view text) {
    // Drops a single sign only: "++90" fails the digit test and gives 3600.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return fallback_secs;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // With digits alone left, the error caught here is a number too large for 64 bits.
    if (error != std::errc() || end != text.data() + text.size()) return fallback_secs;
    return std::max(value, shortest_secs);
}

}  // namespace quorvane::recurring
