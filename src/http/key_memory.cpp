/*
 * Keeps entries in a list ordered by use and a map from each digest to its list node, both changed
 * together under one mutex. recall() and remember() put an entry at the front, and a full memory
 * drops the one at the back. The epoch ties a check to the revocations made while it ran: forget()
 * raises it, and remember() refuses an outdated value.
 */
#include "http/key_memory.hpp"

#include <stdexcept>

namespace quorvane::http {

KeyMemory::KeyMemory(std::size_t max_keys) : max_keys_(max_keys), digest_key_(random_digest_key()) {
    if (max_keys_ == 0) throw std::invalid_argument("key memory: no room for keys");
}

std::optional<KeyHolder> KeyMemory::recall(std::string_view text) {
    const Digest digest = keyed_digest(digest_key_, text);  // outside the lock
    std::lock_guard lock{mutex_};
    const auto found = by_digest_.find(digest);
    if (found == by_digest_.end()) return std::nullopt;
    // Splicing moves the node itself, so the iterator held in the map stays valid.
    recency_.splice(recency_.begin(), recency_, found->second);
    return found->second->holder;
}

KeyMemory::Epoch KeyMemory::epoch() const {
    std::lock_guard lock{mutex_};
    return epoch_;
}

bool KeyMemory::remember(std::string_view text, KeyHolder holder, Epoch since) {
    const Digest digest = keyed_digest(digest_key_, text);
    std::lock_guard lock{mutex_};
    if (epoch_ != since) return false;
    // Done before the size test, so that renewing a text in a full memory pushes out no other key.
    if (const auto found = by_digest_.find(digest); found != by_digest_.end()) erase(found->second);
    if (recency_.size() >= max_keys_) erase(std::prev(recency_.end()));
    recency_.push_front(Entry{digest, std::move(holder)});
    by_digest_.emplace(digest, recency_.begin());
    return true;
}

// A walk over every entry: revoking is rare, and the memory holds at most
// max_keys entries.
void KeyMemory::forget(std::string_view id) {
    std::lock_guard lock{mutex_};
    ++epoch_;
    for (auto entry = recency_.begin(); entry != recency_.end();) {
        const auto next = std::next(entry);
        if (entry->holder.id == id) erase(entry);
        entry = next;
    }
}

std::size_t KeyMemory::size() const {
    std::lock_guard lock{mutex_};
    return recency_.size();
}

void KeyMemory::count_hash_run() { hash_runs_.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t KeyMemory::hash_runs() const { return hash_runs_.load(std::memory_order_relaxed); }

void KeyMemory::erase(Recency::iterator entry) {
    // The map goes first: its key is read from the node that the next line frees.
    by_digest_.erase(entry->digest);
    recency_.erase(entry);
}

}  // namespace quorvane::http
