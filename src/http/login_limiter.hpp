#pragma once
// Login attempts per user name in a sliding window, to slow down password guessing.
//
//   auto limiter = new_login_limiter(5, std::chrono::seconds{900});
//   if (!limiter->check_login_attempt(name)) return rate_limited("login");
//   ... verify the password (without any lock held) ...
//   limiter->clear_login_attempts(name);
//
// Names are compared byte for byte: the login handler passes the user name with
// white space removed at both ends, letter case unchanged. Memory only; one
// limiter per process, safe to call from any thread.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvane::http {

class LoginLimiter {
public:
    using Clock = std::chrono::steady_clock;
    using Instant = Clock::time_point;
    // Reads the monotonic clock; tests pass one they move by hand.
    using ClockFn = std::function<Instant()>;

    LoginLimiter(std::size_t max_attempts, Clock::duration window, ClockFn clock = &Clock::now);

    // Records an attempt for `name` and answers true while fewer than
    // `max_attempts` attempts younger than `window` are recorded; otherwise answers
    // false and records nothing, so refused attempts do not prolong the block.
    bool check_login_attempt(std::string_view name);

    // Forgets every attempt of `name` (after a successful login).
    void clear_login_attempts(std::string_view name);

    // Names with a recorded attempt still inside the window (or not yet evicted).
    std::size_t tracked_names() const;

private:
    struct Recorded {
        Instant at;
        std::string name;
    };

    bool aged_out(Instant at, Instant now) const;
    void forget_aged(std::vector<Instant>& list, Instant now) const;
    void evict_aged_entries(Instant now);

    std::size_t max_attempts_;
    Clock::duration window_;
    ClockFn clock_;

    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::vector<Instant>> attempts_;
    // Every recorded attempt in recording order, so that names whose attempts
    // have all aged out are dropped without a pass over the whole map.
    std::deque<Recorded> recorded_;
};

std::shared_ptr<LoginLimiter> new_login_limiter(std::size_t max_attempts, std::chrono::seconds window);

}  // namespace quorvane::http
