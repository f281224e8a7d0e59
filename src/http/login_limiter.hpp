#pragma once
// Login attempts per user name in a sliding window, to slow down password guessing.
//
//   auto limiter = new_login_limiter(5, std::chrono::seconds{900}, login_names_kept);
//   if (!limiter->check_login_attempt(name)) return rate_limited("login");
//   ... verify the password (without any lock held) ...
//   limiter->clear_login_attempts(name);
//
// Names are compared byte for byte: the login handler passes the user name with
// white space removed at both ends, letter case unchanged. A name is kept as a
// 16-byte keyed SHA-256 digest, never as text, so every name costs the same
// small record however long it is; and at most `max_names` names are kept: when
// a new name finds the limiter full, the name whose last attempt (allowed or
// refused) is oldest is forgotten. Memory only; one limiter per process, safe to
// call from any thread.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "http/keyed_digest.hpp"

namespace quorvane::http {

// The server's bound on names. A record costs 96 bytes of heap (an 88-byte map
// node: the 16-byte digest, two links of the recency list, five instants and a
// count, behind the map's own link) plus 8 to 16 bytes of the map's bucket array,
// which grows in doublings: at most 112 bytes a name, so 500,000 names take at
// most 54 MiB, under the 64 MiB the limiter may take. A client that would make the
// limiter forget a name it is guessing must first try half a million other names.
inline constexpr std::size_t login_names_kept = 500'000;

class LoginLimiter {
public:
    using Clock = std::chrono::steady_clock;
    using Instant = Clock::time_point;
    // Reads the monotonic clock; tests pass one they move by hand.
    using ClockFn = std::function<Instant()>;

    // The most attempts a record holds in place: `max_attempts` may not exceed it
    // (std::invalid_argument), nor may `max_names` be 0.
    static constexpr std::size_t attempts_per_record = 5;

    LoginLimiter(std::size_t max_attempts, Clock::duration window, std::size_t max_names, ClockFn clock = &Clock::now);

    // Records an attempt for `name` and answers true while fewer than
    // `max_attempts` attempts younger than `window` are recorded; otherwise answers
    // false and records nothing, so refused attempts do not prolong the block.
    bool check_login_attempt(std::string_view name);

    // Forgets every attempt of `name` (after a successful login).
    void clear_login_attempts(std::string_view name);

    // Names with a recorded attempt still inside the window (or not yet evicted);
    // never more than `max_names`.
    std::size_t tracked_names() const;

private:
    using NameKey = std::array<std::uint8_t, 16>;
    struct NameKeyHash {
        std::size_t operator()(const NameKey& key) const noexcept;
    };
    struct Entry;
    using Slot = std::pair<const NameKey, Entry>;
    struct Entry {
        // The recency list: from the name whose last attempt is oldest to the newest.
        Slot* older = nullptr;
        Slot* newer = nullptr;
        std::array<Instant, attempts_per_record> at{};  // the first `count` are recorded
        std::uint8_t count = 0;
    };
    using Map = std::unordered_map<NameKey, Entry, NameKeyHash>;

    NameKey key_of(std::string_view name) const;
    bool aged_out(Instant at, Instant now) const;
    void forget_aged(Entry& entry, Instant now) const;
    void evict_aged_entries(Instant now);
    Slot& find_or_add(const NameKey& key);
    void forget(Slot& slot);
    void unlink(Slot& slot);
    void link_newest(Slot& slot);

    std::size_t max_attempts_;
    Clock::duration window_;
    std::size_t max_names_;
    ClockFn clock_;
    // Chosen at random per limiter, so that nobody can pick names whose digests
    // crowd into one bucket of the map.
    DigestKey digest_key_;

    mutable std::mutex mutex_;
    Map attempts_;
    Slot* oldest_ = nullptr;
    Slot* newest_ = nullptr;
};

std::shared_ptr<LoginLimiter> new_login_limiter(std::size_t max_attempts, std::chrono::seconds window,
                                                std::size_t max_names);

}  // namespace quorvane::http
