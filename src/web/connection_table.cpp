#include "web/connection_table.hpp"

#include <array>
#include <atomic>
#include <optional>
#include <utility>

namespace quorvane::web {

namespace {

enum class SlotState : int { reading, waiting, serving, writing, evicted };

using Clock = ConnectionTable::Clock;

// The bytes a reply's client took over the last window, counted in ten buckets of a
// tenth of the window each, so that what is counted covers the last nine tenths
// of the window at least and the whole window at most.
class ReplyPace {
public:
    explicit ReplyPace(Clock::duration window) : bucket_(std::max<Clock::duration>(window / buckets, Clock::duration(1))) {}

    void start(Clock::time_point now) {
        since_ = now;
        counted_.fill(0);
        current_ = 0;
    }
    void add(Clock::time_point now, std::uint64_t bytes) {
        roll(now);
        counted_[current_ % buckets] += bytes;
    }
    // Empty until the reply has been written for a whole window; also when `now`
    // was read before the reply began (by a thread that judges the table while the
    // connection starts writing).
    std::optional<std::uint64_t> over_window(Clock::time_point now) {
        if (now - since_ < whole_window()) return std::nullopt;
        roll(now);
        std::uint64_t sum = 0;
        for (auto bytes : counted_) sum += bytes;
        return sum;
    }

private:
    static constexpr std::size_t buckets = 10;

    // Signed, as the time since the reply began may be: a product with the
    // unsigned bucket count would make a reply that began after `now` look old.
    Clock::duration whole_window() const { return bucket_ * static_cast<Clock::rep>(buckets); }

    // Moves on to the bucket of `now`, emptying the buckets passed over.
    void roll(Clock::time_point now) {
        const auto bucket = static_cast<std::uint64_t>(std::max<Clock::rep>(0, (now - since_) / bucket_));
        for (std::size_t emptied = 0; current_ < bucket && emptied < buckets; ++emptied) counted_[++current_ % buckets] = 0;
        current_ = std::max(current_, bucket);
    }

    const Clock::duration bucket_;
    Clock::time_point since_{};
    std::array<std::uint64_t, buckets> counted_{};
    std::uint64_t current_ = 0;
};

// The least a reply's client takes over one window without counting as slow.
std::uint64_t least_over_window(const SlowReplies& slow) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(slow.window).count();
    return static_cast<std::uint64_t>(ms) * slow.least_rate / 1000;
}

}  // namespace

// What a connection does, whether a byte of the request it takes has come, and
// how often it has changed either, in one word: what the table looks at is read
// at one moment, and it evicts a connection only in the version it chose it in, never
// one that has moved on meanwhile (and perhaps come back to the same state with
// a fresh start).
using Version = std::uint64_t;
constexpr int state_bits = 3;
constexpr Version begun_bit = Version{1} << state_bits;
constexpr int count_shift = state_bits + 1;
constexpr SlotState state_of(Version version) { return static_cast<SlotState>(version & ((1u << state_bits) - 1)); }
constexpr bool request_begun(Version version) { return (version & begun_bit) != 0; }
// The next version, in `to`, with the request begun or not.
constexpr Version next(Version version, SlotState to, bool begun) {
    return ((version >> count_shift) + 1) << count_shift | (begun ? begun_bit : 0) | static_cast<Version>(to);
}

struct ConnectionTable::Entry {
    Entry(Clock::time_point now, Clock::duration window) : silent_since(now.time_since_epoch().count()), pace(window) {}
    // Set once its connection is there (Slot::attach), under the table's mutex;
    // asked only of an entry that waits or writes, which a connection does only
    // once it is there.
    std::function<void(Eviction)> evict;
    std::function<bool()> unread;
    // A new connection reads what its client may have sent already.
    std::atomic<Version> version{static_cast<Version>(SlotState::reading)};
    std::atomic<Clock::rep> silent_since;
    // Begins a new version in `to`, unless it was evicted; false when it was. `begun`:
    // whether the request has begun from now on; none: as before.
    bool move_to(SlotState to, std::optional<bool> begun = std::nullopt) {
        auto now = version.load();
        while (state_of(now) != SlotState::evicted)
            if (version.compare_exchange_weak(now, next(now, to, begun.value_or(request_begun(now))))) return true;
        return false;
    }
    // Evicts it, if it is still in `chosen`, the version it was chosen in.
    bool evict_in(Version chosen) {
        return version.compare_exchange_strong(chosen, next(chosen, SlotState::evicted, request_begun(chosen)));
    }
    // The bytes taken over the last window, while writing (empty before a whole window).
    std::optional<std::uint64_t> taken_lately(Clock::time_point now) {
        std::lock_guard lock(pace_mutex);
        return pace.over_window(now);
    }
    std::mutex pace_mutex;
    ReplyPace pace;  // under pace_mutex
    // Under the table's mutex.
    bool in_table = false;
    Entries::iterator at{};
};

struct ConnectionTable::Linger {
    explicit Linger(std::function<void()> close_now) : close_now(std::move(close_now)) {}
    const std::function<void()> close_now;
    // Under the table's mutex.
    bool listed = false;
    Lingers::iterator at{};
};

ConnectionTable::ConnectionTable(std::size_t cap, ClockFn clock, SlowReplies slow, Clock::duration request_grace)
    : cap_(cap), clock_(std::move(clock)), slow_(slow), request_grace_(request_grace) {}

ConnectionTable::Choice ConnectionTable::silent_longest() const {
    Choice chosen;
    Clock::rep since = 0;
    for (const auto& entry : entries_) {
        const auto version = entry->version.load();
        if (state_of(version) != SlotState::waiting) continue;
        const auto silent = entry->silent_since.load();
        if (chosen.entry && silent >= since) continue;
        // Bytes in its socket are what its client sent: a request in hand. Asked
        // only of the entries that would be chosen, so that few are asked.
        if (entry->unread && entry->unread()) continue;
        chosen = {entry, version};
        since = silent;
    }
    return chosen;
}

std::optional<Clock::time_point> ConnectionTable::grace_end_of(const Choice& chosen, Clock::time_point now) const {
    // Only a connection waiting for a new request, of which no byte has come, has one.
    if (!chosen.entry || state_of(chosen.version) != SlotState::waiting || request_begun(chosen.version))
        return std::nullopt;
    const Clock::time_point ends{Clock::duration(chosen.entry->silent_since.load()) + request_grace_};
    if (ends <= now) return std::nullopt;
    return ends;
}

ConnectionTable::Room ConnectionTable::room_by_eviction(Clock::time_point now) const {
    const auto chosen = choose(now, Grace::waived);
    if (!chosen.entry) return {Room::Kind::none};
    if (const auto ends = grace_end_of(chosen, now)) return {Room::Kind::after_grace, *ends};
    return {Room::Kind::eviction};
}

ConnectionTable::Room ConnectionTable::room_for_newcomer() const {
    std::lock_guard lock(mutex_);
    if (entries_.size() < cap_) return {Room::Kind::free};
    return room_by_eviction(clock_());
}

ConnectionTable::Room ConnectionTable::room_by_eviction() const {
    std::lock_guard lock(mutex_);
    return room_by_eviction(clock_());
}

std::optional<std::uint64_t> ConnectionTable::taken_slowly(Entry& entry, Clock::time_point now) const {
    if (state_of(entry.version.load()) != SlotState::writing) return std::nullopt;
    const auto taken = entry.taken_lately(now);
    if (!taken || *taken >= least_over_window(slow_)) return std::nullopt;
    return taken;
}

ConnectionTable::Choice ConnectionTable::slowest_reply(Clock::time_point now) const {
    Choice chosen;
    std::uint64_t least = 0;
    for (const auto& entry : entries_) {
        const auto version = entry->version.load();
        const auto taken = taken_slowly(*entry, now);
        if (taken && (!chosen.entry || *taken < least)) {
            chosen = {entry, version};
            least = *taken;
        }
    }
    return chosen;
}

ConnectionTable::Choice ConnectionTable::choose(Clock::time_point now, Grace grace) const {
    auto chosen = silent_longest();
    // A reply taken too slowly counts as silent for a whole window: it goes
    // before a connection that has waited for less.
    const auto window_ago = (now - slow_.window).time_since_epoch().count();
    if (!chosen.entry || chosen.entry->silent_since.load() > window_ago) {
        if (auto slowest = slowest_reply(now); slowest.entry) return slowest;
    }
    // The one silent longest, within its grace, is not evicted until the grace ends:
    // none younger goes in its stead.
    if (grace == Grace::kept && grace_end_of(chosen, now)) return {};
    return chosen;
}

ConnectionTable::Choice ConnectionTable::take_out_for_room(Grace grace) {
    // A connection may change what it does while it is looked at: then look again.
    // The one silent longest is the one whose client is due to send, and clients
    // send in bursts, so many may move on one after the other; the looks are
    // bounded, since each is taken under the mutex.
    constexpr int most_looks = 64;
    for (int look = 0; look < most_looks; ++look) {
        auto chosen = choose(clock_(), grace);
        if (!chosen.entry) return {};
        if (!chosen.entry->evict_in(chosen.version)) continue;
        entries_.erase(chosen.entry->at);
        chosen.entry->in_table = false;
        return chosen;
    }
    return {};
}

ConnectionTable::Taken ConnectionTable::take(Grace grace) {
    auto entry = std::make_shared<Entry>(clock_(), slow_.window);
    Choice evicted;
    Room found{Room::Kind::free};
    {
        std::lock_guard lock(mutex_);
        if (entries_.size() >= cap_) {
            const auto now = clock_();
            evicted = take_out_for_room(grace);
            if (!evicted.entry) return {nullptr, room_by_eviction(now)};
            // As room_by_eviction() would have told it: an eviction within the waived grace
            // of the one evicted, or past any.
            found = grace_end_of(evicted, now) ? Room{Room::Kind::after_grace} : Room{Room::Kind::eviction};
        }
        entry->at = entries_.insert(entries_.end(), entry);
        entry->in_table = true;
    }
    // A connection that waits for its client can close in stages; a reply taken
    // too slowly is closed at once.
    if (evicted.entry && evicted.entry->evict)
        evicted.entry->evict(state_of(evicted.version) == SlotState::waiting ? Eviction::in_stages : Eviction::at_once);
    return {std::make_shared<Slot>(shared_from_this(), std::move(entry)), found};
}

bool ConnectionTable::make_room(Grace grace) {
    Choice evicted;
    {
        std::lock_guard lock(mutex_);
        evicted = take_out_for_room(grace);
    }
    if (!evicted.entry) return false;
    evicted.entry->evict(Eviction::at_once);
    return true;
}

std::unique_ptr<ConnectionTable::Lingering> ConnectionTable::linger(std::function<void()> close_now) {
    auto linger = std::make_shared<Linger>(std::move(close_now));
    std::shared_ptr<Linger> longest;
    {
        std::lock_guard lock(mutex_);
        linger->at = lingers_.insert(lingers_.end(), linger);
        linger->listed = true;
        if (lingers_.size() > cap_) {
            longest = lingers_.front();
            lingers_.pop_front();
            longest->listed = false;
        }
    }
    if (longest) longest->close_now();
    return std::make_unique<Lingering>(shared_from_this(), std::move(linger));
}

void ConnectionTable::end_linger(Linger& linger) {
    std::lock_guard lock(mutex_);
    if (!linger.listed) return;
    lingers_.erase(linger.at);
    linger.listed = false;
}

std::size_t ConnectionTable::lingering() const {
    std::lock_guard lock(mutex_);
    return lingers_.size();
}

std::size_t ConnectionTable::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t ConnectionTable::waiting() const {
    std::lock_guard lock(mutex_);
    std::size_t waiting = 0;
    for (const auto& entry : entries_) waiting += state_of(entry->version.load()) == SlotState::waiting ? 1 : 0;
    return waiting;
}

std::size_t ConnectionTable::slow_replies() const {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    std::size_t slow = 0;
    for (const auto& entry : entries_) slow += taken_slowly(*entry, now) ? 1 : 0;
    return slow;
}

void ConnectionTable::leave(Entry& entry) {
    std::lock_guard lock(mutex_);
    if (!entry.in_table) return;
    entries_.erase(entry.at);
    entry.in_table = false;
}

ConnectionTable::Lingering::Lingering(std::shared_ptr<ConnectionTable> table, std::shared_ptr<Linger> linger)
    : table_(std::move(table)), linger_(std::move(linger)) {}

ConnectionTable::Lingering::~Lingering() { table_->end_linger(*linger_); }

ConnectionTable::Slot::Slot(std::shared_ptr<ConnectionTable> table, std::shared_ptr<Entry> entry)
    : table_(std::move(table)), entry_(std::move(entry)) {}

ConnectionTable::Slot::~Slot() { table_->leave(*entry_); }

void ConnectionTable::Slot::silent_from_now() {
    entry_->silent_since.store(table_->clock_().time_since_epoch().count());
}

void ConnectionTable::Slot::attach(std::function<void(Eviction)> evict, std::function<bool()> unread) {
    std::lock_guard lock(table_->mutex_);
    entry_->evict = std::move(evict);
    entry_->unread = std::move(unread);
}

void ConnectionTable::Slot::reading() { entry_->move_to(SlotState::reading); }

void ConnectionTable::Slot::next_request() { entry_->move_to(SlotState::reading, false); }

bool ConnectionTable::Slot::waiting() {
    silent_from_now();
    return entry_->move_to(SlotState::waiting);
}

void ConnectionTable::Slot::received(std::size_t bytes) {
    silent_from_now();
    auto now = entry_->version.load();
    while (!request_begun(now) && state_of(now) != SlotState::evicted &&
           !entry_->version.compare_exchange_weak(now, next(now, state_of(now), true))) {
    }
    table_->received_.fetch_add(bytes, std::memory_order_relaxed);
}

bool ConnectionTable::Slot::serving() { return entry_->move_to(SlotState::serving); }

bool ConnectionTable::Slot::evicted() const { return state_of(entry_->version.load()) == SlotState::evicted; }

bool ConnectionTable::Slot::writing() {
    {
        std::lock_guard lock(entry_->pace_mutex);
        entry_->pace.start(table_->clock_());
    }
    return entry_->move_to(SlotState::writing);
}

void ConnectionTable::Slot::wrote(std::size_t bytes) {
    std::lock_guard lock(entry_->pace_mutex);
    entry_->pace.add(table_->clock_(), bytes);
}

}  // namespace quorvane::web
