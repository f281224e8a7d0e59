/*
 * Lifts the process's soft descriptor limit to its hard one, and turns a descriptor count into a
 * connection cap.
 */
#include "web/descriptor_limit.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <limits>

namespace quorvane::web {

std::uint64_t raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::numeric_limits<std::uint64_t>::max();  // unknown
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur;
}

std::size_t connections_within(std::uint64_t descriptors, std::size_t cap) {
    const std::uint64_t left = descriptors > descriptor_reserve ? descriptors - descriptor_reserve : 0;
    // With 1024 descriptors, 896 are left after the reserve and 448 connections fit. The floor of
    // 8 is applied before `cap`, so a smaller `cap` still wins.
    return std::min<std::uint64_t>(cap, std::max<std::uint64_t>(left / 2, fewest_connections));
}

}  // namespace quorvane::web
