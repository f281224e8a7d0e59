#include "common/log_pace.hpp"

namespace quorvane {

std::optional<std::size_t> LogPace::due(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (last_told_ && now - *last_told_ < interval_) {
        ++untold_;
        return std::nullopt;
    }
    last_told_ = now;
    const std::size_t untold = untold_;
    untold_ = 0;
    return untold;
}

}  // namespace quorvane
