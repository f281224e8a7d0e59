#include "web/connection_table.hpp"

#include <atomic>
#include <utility>

namespace quorvane::web {

namespace {

enum class PlaceState : int { waiting, serving, cut };

}  // namespace

struct ConnectionTable::Entry {
    Entry(std::function<void()> cut, Clock::time_point now) : cut(std::move(cut)), silent_since(now.time_since_epoch().count()) {}
    const std::function<void()> cut;
    std::atomic<PlaceState> state{PlaceState::waiting};
    std::atomic<Clock::rep> silent_since;
    // Under the table's mutex.
    bool in_table = false;
    Entries::iterator at{};
};

ConnectionTable::ConnectionTable(std::size_t cap, ClockFn clock) : cap_(cap), clock_(std::move(clock)) {}

std::shared_ptr<ConnectionTable::Entry> ConnectionTable::take_out_silent_longest() {
    // A connection may start serving while it is looked at: then look again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::shared_ptr<Entry> chosen;
        Clock::rep since = 0;
        for (const auto& entry : entries_) {
            if (entry->state.load() != PlaceState::waiting) continue;
            const auto silent = entry->silent_since.load();
            if (!chosen || silent < since) {
                chosen = entry;
                since = silent;
            }
        }
        if (!chosen) return nullptr;
        auto expected = PlaceState::waiting;
        if (!chosen->state.compare_exchange_strong(expected, PlaceState::cut)) continue;
        entries_.erase(chosen->at);
        chosen->in_table = false;
        return chosen;
    }
    return nullptr;
}

ConnectionTable::Handle ConnectionTable::enter(std::function<void()> cut) {
    auto entry = std::make_shared<Entry>(std::move(cut), clock_());
    std::shared_ptr<Entry> cut_out;
    {
        std::lock_guard lock(mutex_);
        if (entries_.size() >= cap_) {
            cut_out = take_out_silent_longest();
            if (!cut_out) return nullptr;
        }
        entry->at = entries_.insert(entries_.end(), entry);
        entry->in_table = true;
    }
    if (cut_out) cut_out->cut();
    return std::make_shared<Place>(shared_from_this(), std::move(entry));
}

std::size_t ConnectionTable::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void ConnectionTable::leave(Entry& entry) {
    std::lock_guard lock(mutex_);
    if (!entry.in_table) return;
    entries_.erase(entry.at);
    entry.in_table = false;
}

ConnectionTable::Place::Place(std::shared_ptr<ConnectionTable> table, std::shared_ptr<Entry> entry)
    : table_(std::move(table)), entry_(std::move(entry)) {}

ConnectionTable::Place::~Place() { table_->leave(*entry_); }

void ConnectionTable::Place::waiting() {
    heard();
    auto expected = PlaceState::serving;
    entry_->state.compare_exchange_strong(expected, PlaceState::waiting);
}

void ConnectionTable::Place::heard() { entry_->silent_since.store(table_->clock_().time_since_epoch().count()); }

bool ConnectionTable::Place::serving() {
    auto expected = PlaceState::waiting;
    return entry_->state.compare_exchange_strong(expected, PlaceState::serving) || expected == PlaceState::serving;
}

}  // namespace quorvane::web
