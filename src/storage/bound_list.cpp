/*
 * Writes integers as JSON array text in one growing string.
 */
#include "storage/bound_list.hpp"

#include <fmt/format.h>

#include <iterator>

namespace quorvane::storage {

std::string bound_list(const std::vector<std::int64_t>& values) {
    std::string out = "[";
    // Size 1 means only "[" so far: {7, 8} gives "[7", then "[7,8".
    for (const auto value : values) fmt::format_to(std::back_inserter(out), "{}{}", out.size() > 1 ? "," : "", value);
    return out + "]";
}

}  // namespace quorvane::storage
