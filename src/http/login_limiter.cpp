#include "http/login_limiter.hpp"

#include <algorithm>
#include <utility>

namespace quorvane::http {
namespace {

// Aged-out attempts dropped per check: more than one check records, so the
// queue keeps up, while each call stays short under the lock.
constexpr int evictions_per_check = 2;

}  // namespace

LoginLimiter::LoginLimiter(std::size_t max_attempts, Clock::duration window, ClockFn clock)
    : max_attempts_(max_attempts), window_(window), clock_(std::move(clock)) {}

bool LoginLimiter::aged_out(Instant at, Instant now) const {
    const auto age = now > at ? now - at : Clock::duration::zero();
    return age >= window_;
}

void LoginLimiter::forget_aged(std::vector<Instant>& list, Instant now) const {
    std::erase_if(list, [&](Instant at) { return aged_out(at, now); });
}

void LoginLimiter::evict_aged_entries(Instant now) {
    for (int i = 0; i < evictions_per_check && !recorded_.empty(); ++i) {
        const auto& oldest = recorded_.front();
        if (!aged_out(oldest.at, now)) return;
        if (auto entry = attempts_.find(oldest.name); entry != attempts_.end()) {
            forget_aged(entry->second, now);
            if (entry->second.empty()) attempts_.erase(entry);
        }
        recorded_.pop_front();
    }
}

bool LoginLimiter::check_login_attempt(std::string_view name) {
    const Instant now = clock_();
    std::lock_guard lock{mutex_};
    evict_aged_entries(now);
    auto entry = attempts_.try_emplace(std::string(name)).first;
    auto& list = entry->second;
    forget_aged(list, now);
    const bool allowed = list.size() < max_attempts_;
    if (allowed) {
        list.push_back(now);
        recorded_.push_back({now, entry->first});
    }
    if (list.empty()) attempts_.erase(entry);
    return allowed;
}

void LoginLimiter::clear_login_attempts(std::string_view name) {
    std::lock_guard lock{mutex_};
    attempts_.erase(std::string(name));
}

std::size_t LoginLimiter::tracked_names() const {
    std::lock_guard lock{mutex_};
    return attempts_.size();
}

std::shared_ptr<LoginLimiter> new_login_limiter(std::size_t max_attempts, std::chrono::seconds window) {
    return std::make_shared<LoginLimiter>(max_attempts, window);
}

}  // namespace quorvane::http
