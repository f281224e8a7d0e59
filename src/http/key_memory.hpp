#pragma once
// Key texts whose slow check (an Argon2id verification) succeeded, remembered for
// the life of the process so that the next request presenting the same text
// needs no second check. Memory only: a restart forgets every key.
//
//   const auto epoch = memory.epoch();              // before the key's row is read
//   ... read the row; refuse a revoked key ...
//   if (!memory.recall(text)) {                     // not remembered: the slow check
//       memory.count_hash_run();
//       if (!slow_check()) refuse();
//       memory.remember(text, {id, company}, epoch);
//   }
//   memory.forget(id);                              // after the key was revoked
//
// A text is kept as its keyed digest (http/keyed_digest.hpp), never as text, with
// the key's id and company. At most `max_keys` texts are kept: when a new one
// finds the memory full, the one recalled or remembered longest ago is forgotten.
// Safe to call from any thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "http/keyed_digest.hpp"

namespace quorvane::http {

// The server's bound on remembered keys: an entry is a digest, two short ids and
// the links of the map and the recency list, a few hundred bytes.
inline constexpr std::size_t api_keys_remembered = 10'000;

// Whose a remembered key text is.
struct KeyHolder {
    std::string id;
    std::string company_id;

    bool operator==(const KeyHolder&) const = default;
};

class KeyMemory {
public:
    // How many times keys were forgotten so far.
    using Epoch = std::uint64_t;

    // `max_keys` 0 is std::invalid_argument.
    explicit KeyMemory(std::size_t max_keys);

    // The holder of a remembered text, which becomes the one used last; none for
    // a text not remembered.
    std::optional<KeyHolder> recall(std::string_view text);

    // Read before a check starts, and handed to remember() after it.
    Epoch epoch() const;

    // Remembers a text whose check succeeded, unless a key was forgotten since
    // `since` (the check may have started before its key was revoked: it is
    // simply not remembered, and the next request checks again). True when kept.
    bool remember(std::string_view text, KeyHolder holder, Epoch since);

    // Forgets every text of the key `id`, at once; later remember() calls of
    // checks that started before this are refused.
    void forget(std::string_view id);

    std::size_t size() const;

    // The slow checks run, as their callers count them (count_hash_run).
    void count_hash_run();
    std::uint64_t hash_runs() const;

private:
    struct Entry {
        Digest digest;
        KeyHolder holder;
    };
    using Recency = std::list<Entry>;  // the one used last first

    void erase(Recency::iterator entry);

    std::size_t max_keys_;
    DigestKey digest_key_;

    mutable std::mutex mutex_;
    Recency recency_;
    std::unordered_map<Digest, Recency::iterator, DigestHash> by_digest_;
    Epoch epoch_ = 0;
    std::atomic<std::uint64_t> hash_runs_ = 0;
};

}  // namespace quorvane::http
