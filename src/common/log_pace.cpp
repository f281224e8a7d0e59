/*
 * Grants spaced-out warnings; a refused call does not extend the wait.
 */
#include "common/log_pace.hpp"

namespace quorvane {

bool LogPace::due(Clock::time_point now) {
    if (last_ && now - *last_ < every_) return false;
    last_ = now;
    return true;
}

}  // namespace quorvane
