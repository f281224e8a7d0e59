#include "http/login_limiter.hpp"

#include <algorithm>
#include <stdexcept>

#include "http/keyed_digest.hpp"

namespace quorvane::http {
namespace {

// Aged-out names dropped per check: more than one check adds, so the map keeps
// up, while each call stays short under the lock.
constexpr int evictions_per_check = 2;

}  // namespace

std::size_t LoginLimiter::NameKeyHash::operator()(const NameKey& key) const noexcept { return digest_hash_value(key); }

LoginLimiter::LoginLimiter(std::size_t max_attempts, Clock::duration window, std::size_t max_names, ClockFn clock)
    : max_attempts_(max_attempts),
      window_(window),
      max_names_(max_names),
      clock_(std::move(clock)),
      digest_key_(random_digest_key()) {
    if (max_attempts_ > attempts_per_record) throw std::invalid_argument("login limiter: too many attempts per name");
    if (max_names_ == 0) throw std::invalid_argument("login limiter: no room for names");
}

// HMAC-SHA256 under the limiter's own key, cut to its first 16 bytes. Two names
// share a key by chance with odds of 2^-128 a pair, and only a second preimage
// (2^128 tries, and the key unknown) would let one name's attempts count against
// another's, so 16 bytes are enough and keep the record small.
LoginLimiter::NameKey LoginLimiter::key_of(std::string_view name) const {
    const Digest digest = keyed_digest(digest_key_, name);
    NameKey key;
    std::copy_n(digest.begin(), key.size(), key.begin());
    return key;
}

bool LoginLimiter::aged_out(Instant at, Instant now) const {
    const auto age = now > at ? now - at : Clock::duration::zero();
    return age >= window_;
}

void LoginLimiter::forget_aged(Entry& entry, Instant now) const {
    const auto begin = entry.at.begin();
    const auto kept = std::remove_if(begin, begin + entry.count, [&](Instant at) { return aged_out(at, now); });
    entry.count = static_cast<std::uint8_t>(kept - begin);
}

void LoginLimiter::evict_aged_entries(Instant now) {
    for (int i = 0; i < evictions_per_check && oldest_ != nullptr; ++i) {
        forget_aged(oldest_->second, now);
        if (oldest_->second.count > 0) return;
        forget(*oldest_);
    }
}

LoginLimiter::Slot& LoginLimiter::find_or_add(const NameKey& key) {
    if (auto found = attempts_.find(key); found != attempts_.end()) return *found;
    if (attempts_.size() >= max_names_) forget(*oldest_);
    Slot& added = *attempts_.try_emplace(key).first;
    link_newest(added);
    return added;
}

void LoginLimiter::forget(Slot& slot) {
    unlink(slot);
    const NameKey key = slot.first;  // the slot's own key goes with it
    attempts_.erase(key);
}

void LoginLimiter::unlink(Slot& slot) {
    Entry& entry = slot.second;
    (entry.older ? entry.older->second.newer : oldest_) = entry.newer;
    (entry.newer ? entry.newer->second.older : newest_) = entry.older;
    entry.older = entry.newer = nullptr;
}

void LoginLimiter::link_newest(Slot& slot) {
    slot.second.older = newest_;
    (newest_ ? newest_->second.newer : oldest_) = &slot;
    newest_ = &slot;
}

bool LoginLimiter::check_login_attempt(std::string_view name) {
    const Instant now = clock_();
    const NameKey key = key_of(name);  // outside the lock: a long name takes a while
    std::lock_guard lock{mutex_};
    evict_aged_entries(now);
    Slot& slot = find_or_add(key);
    Entry& entry = slot.second;
    forget_aged(entry, now);
    const bool allowed = entry.count < max_attempts_;
    if (allowed) entry.at[entry.count++] = now;
    if (entry.count == 0) {
        forget(slot);
    } else {
        unlink(slot);
        link_newest(slot);
    }
    return allowed;
}

void LoginLimiter::clear_login_attempts(std::string_view name) {
    const NameKey key = key_of(name);
    std::lock_guard lock{mutex_};
    if (auto found = attempts_.find(key); found != attempts_.end()) forget(*found);
}

std::size_t LoginLimiter::tracked_names() const {
    std::lock_guard lock{mutex_};
    return attempts_.size();
}

std::shared_ptr<LoginLimiter> new_login_limiter(std::size_t max_attempts, std::chrono::seconds window,
                                                std::size_t max_names) {
    return std::make_shared<LoginLimiter>(max_attempts, window, max_names);
}

}  // namespace quorvane::http
