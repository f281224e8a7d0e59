#pragma once
// A map from texts (document ids) to values, for the reads that look up one
// value for each of tens of thousands of documents. A small table of slots
// points into one array of entries and one buffer of keys, so a lookup touches
// a slot, its entry and its key, where a node map chases a bucket, a node and
// the key's own allocation; filling it makes no allocation per key.
//
//   TextMap<Decimal> paid;
//   paid["a1"] = amount;                         // value-initialized when new
//   if (const Decimal* sum = paid.find(id)) ...  // nullptr when absent
//
// Open addressing with linear probing, at most half full. Keys are compared by
// half their hash first, then byte for byte. At most 2^32 - 1 entries and 4 GiB
// of keys.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

template <typename Value>
class TextMap {
public:
    TextMap() = default;
    TextMap(std::initializer_list<std::pair<std::string_view, Value>> entries) {
        for (const auto& [key, value] : entries) (*this)[key] = value;
    }

    Value& operator[](std::string_view key) {
        if (2 * (entries_.size() + 1) > slots_.size()) grow();
        const std::uint64_t hash = hash_of(key);
        std::uint64_t& slot = slots_[probe(key, hash)];
        if (slot == unused) {
            slot = slot_of(hash, entries_.size());
            entries_.push_back(
                Entry{hash, static_cast<std::uint32_t>(keys_.size()), static_cast<std::uint32_t>(key.size()), {}});
            keys_.append(key);
        }
        return entries_[entry_of(slot)].value;
    }

    const Value* find(std::string_view key) const {
        if (entries_.empty()) return nullptr;
        const std::uint64_t slot = slots_[probe(key, hash_of(key))];
        return slot == unused ? nullptr : &entries_[entry_of(slot)].value;
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // `each(key, value)` for every entry, in the order they were first added.
    template <typename Each>
    void for_each(Each&& each) const {
        for (const Entry& entry : entries_) each(key_of(entry), entry.value);
    }

private:
    struct Entry {
        std::uint64_t hash;
        std::uint32_t key_at;
        std::uint32_t key_size;
        Value value;
    };

    // A slot holds the upper half of its entry's hash and the entry's place plus
    // one: eight bytes, so that the table of a large map stays small.
    static constexpr std::uint64_t unused = 0;
    static std::uint64_t slot_of(std::uint64_t hash, std::size_t entry) {
        return (hash & 0xffffffff00000000ULL) | (static_cast<std::uint64_t>(entry) + 1);
    }
    static std::size_t entry_of(std::uint64_t slot) { return static_cast<std::size_t>(slot & 0xffffffffULL) - 1; }

    static std::uint64_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

    std::string_view key_of(const Entry& entry) const {
        return std::string_view(keys_).substr(entry.key_at, entry.key_size);
    }

    // The slot that holds `key`, or the unused slot where it would go.
    std::size_t probe(std::string_view key, std::uint64_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        const std::uint64_t upper = hash & 0xffffffff00000000ULL;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const std::uint64_t slot = slots_[at];
            if (slot == unused) return at;
            if ((slot & 0xffffffff00000000ULL) == upper && key_of(entries_[entry_of(slot)]) == key) return at;
        }
    }

    void grow() {
        slots_.assign(std::max<std::size_t>(16, 2 * slots_.size()), unused);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            std::size_t at = entries_[i].hash & mask;
            while (slots_[at] != unused) at = (at + 1) & mask;
            slots_[at] = slot_of(entries_[i].hash, i);
        }
    }

    std::vector<std::uint64_t> slots_;
    std::vector<Entry> entries_;
    std::string keys_;
};

}  // namespace quorvane
