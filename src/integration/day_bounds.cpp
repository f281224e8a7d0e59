#include "integration/day_bounds.hpp"

#include <stdexcept>

namespace quorvane::integration {

DayBounds::DayBounds(std::size_t max_days) : max_days_(max_days) {
    if (max_days_ == 0) throw std::invalid_argument("day bounds: no room for days");
}

std::optional<Decimal> DayBounds::find(const PosDay& day) const {
    std::lock_guard lock{mutex_};
    const auto found = bounds_.find(day);
    if (found == bounds_.end()) return std::nullopt;
    return found->second;
}

void DayBounds::set(const PosDay& day, const Decimal& bound) {
    std::lock_guard lock{mutex_};
    if (const auto found = bounds_.find(day); found != bounds_.end()) {
        found->second = bound;
        return;
    }
    // Open days are few at a time; one that comes back is added up once more.
    if (bounds_.size() >= max_days_) bounds_.clear();
    bounds_.emplace(day, bound);
}

std::size_t DayBounds::size() const {
    std::lock_guard lock{mutex_};
    return bounds_.size();
}

}  // namespace quorvane::integration
