/*
 * Counts the bytes in flight against a fixed budget and decides, under one mutex, who may take
 * more, who waits and when freed memory goes back to the system. Giving bytes back lowers the
 * count and then runs admit_waiting, which is how a returned share reaches the waiters; raising
 * the count runs shed_spare, so that kept texts yield to reservations. Returned reservations and
 * kept texts also pass through note_use, which arms a single timer whose handler frees the texts
 * and trims the heap. The helpers that expect the mutex held must not lock it again, as it is not
 * recursive.
 */
#include "web/memory_budget.hpp"

#include <malloc.h>

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quorvane::web {

namespace asio = boost::asio;

namespace {
// Freed memory is handed back to the system once this much has been given back.
constexpr std::size_t trim_after = 1u << 20;
}  // namespace

// A reservation waiting for room: its timer ends the wait at the deadline, or early
// when the reservation is admitted.
struct MemoryBudget::Waiter {
    Waiter(std::size_t bytes, std::size_t held, std::uint64_t ticket, asio::any_io_executor executor)
        : bytes(bytes), held(held), ticket(ticket), executor(executor), timer(executor) {}
    const std::size_t bytes;
    const std::size_t held;     // what its claimant holds already
    const std::uint64_t ticket;  // its claimant's ticket
    const asio::any_io_executor executor;
    asio::steady_timer timer;  // touched on `executor` only
    bool admitted = false;     // under the budget's mutex
};

MemoryBudget::MemoryBudget(std::size_t smallest, std::size_t budget, asio::any_io_executor trim_executor,
                           Clock::duration quiet)
    : smallest_(smallest), budget_(budget), trim_executor_(std::move(trim_executor)), quiet_(quiet) {}

bool MemoryBudget::fits(std::size_t bytes) const {
    // With nothing in flight any size fits, so a request above the whole budget is not refused
    // forever. The min keeps the unsigned subtraction from wrapping once the budget is exceeded:
    // with a budget of 100 and 120 in flight, the room is 0.
    return in_flight_ == 0 || bytes <= budget_ - std::min(budget_, in_flight_);
}

MemoryBudget::Reservation MemoryBudget::make_reservation(std::size_t bytes) {
    in_flight_ += bytes;
    shed_spare();
    return Reservation{shared_from_this(), bytes, next_ticket_++};
}

bool MemoryBudget::first_in_line(const Reservation& held) const {
    // The waiters stand in the order of their tickets.
    return waiting_.empty() || (held.holds() && waiting_.front()->ticket > held.ticket_);
}

std::optional<MemoryBudget::Reservation> MemoryBudget::admit(std::size_t bytes) { return admit(bytes, Reservation{}); }

std::optional<MemoryBudget::Reservation> MemoryBudget::admit(std::size_t bytes, const Reservation& held) {
    // Too small to count: the optional is engaged but its reservation is empty, so the caller sees
    // success and nothing is given back later.
    if (bytes < smallest_) return Reservation{};
    std::lock_guard lock(mutex_);
    if (!first_in_line(held) || !fits(bytes)) return std::nullopt;
    return make_reservation(bytes);
}

MemoryBudget::Reservation MemoryBudget::take(std::size_t bytes) {
    if (bytes < smallest_) return Reservation{};
    std::lock_guard lock(mutex_);
    return make_reservation(bytes);
}

bool MemoryBudget::hold(Reservation& reservation, std::size_t bytes) {
    if (!reservation.holds() && bytes < smallest_) return true;
    assert(!reservation.holds() || reservation.budget_.get() == this);
    std::lock_guard lock(mutex_);
    if (bytes <= reservation.bytes_) {
        const std::size_t freed = reservation.bytes_ - bytes;
        in_flight_ -= freed;
        reservation.bytes_ = bytes;
        admit_waiting();
        given_back_ += freed;
        if (given_back_ >= trim_after) want_trim();
        if (freed > 0) note_use();
        return true;
    }
    const std::size_t more = bytes - reservation.bytes_;
    // Unlike fits(), this makes no exception for an idle budget: with a budget of 100 and nothing
    // in flight, growing to 150 fails here although admit(150) would succeed.
    if (more > budget_ - std::min(budget_, in_flight_)) return false;
    in_flight_ += more;
    shed_spare();
    if (reservation.holds())
        reservation.bytes_ = bytes;
    else
        reservation = Reservation{shared_from_this(), bytes, next_ticket_++};
    return true;
}

asio::awaitable<std::optional<MemoryBudget::Reservation>> MemoryBudget::wait(std::size_t bytes, Clock::time_point deadline,
                                                                       const Reservation& held) {
    if (bytes < smallest_) co_return Reservation{};
    const auto executor = co_await asio::this_coro::executor;
    std::shared_ptr<Waiter> waiter;
    bool admitted = false;
    {
        std::lock_guard lock(mutex_);
        // A claimant that holds room already gets a new, later ticket on this path; absorb()
        // restores its earlier one.
        if (waiting_.empty() && fits(bytes)) co_return make_reservation(bytes);
        waiter = std::make_shared<Waiter>(bytes, held.bytes(), held.holds() ? held.ticket_ : next_ticket_++, executor);
        // Behind every claimant that came before it.
        auto at = waiting_.end();
        while (at != waiting_.begin() && (*std::prev(at))->ticket > waiter->ticket) --at;
        waiting_.insert(at, waiter);
        held_by_waiting_ += waiter->held;
        // Joining the line can itself complete a stall, because what this claimant holds now
        // counts as held by waiters. Without this call there might be no later give-back to admit
        // anyone.
        admit_waiting();
        admitted = waiter->admitted;
    }
    if (!admitted) {
        // Another thread may admit the waiter between the unlock above and the wait below. The
        // cancel is posted to this executor, so on a strand it runs only after the coroutine has
        // suspended, and finds the wait it has to end.
        waiter->timer.expires_at(deadline);
        co_await waiter->timer.async_wait(asio::as_tuple(asio::use_awaitable));
        std::lock_guard lock(mutex_);
        // The flag decides, not how the timer ended: an admission that coincides with the deadline
        // has already been added to in_flight_ and must be returned as a reservation.
        if (!waiter->admitted) {
            waiting_.remove(waiter);
            held_by_waiting_ -= waiter->held;
            admit_waiting();  // the next in line may fit now, or be the first of the stalled
            co_return std::nullopt;
        }
    }
    co_return Reservation{shared_from_this(), bytes, waiter->ticket};
}

asio::awaitable<std::optional<MemoryBudget::Reservation>> MemoryBudget::wait(std::size_t bytes, Clock::time_point deadline) {
    const Reservation none;
    co_return co_await wait(bytes, deadline, none);
}

void MemoryBudget::admit_waiting() {
    while (!waiting_.empty()) {
        const auto waiter = waiting_.front();
        // Stalled: only claimants that wait hold room, so none will give any back.
        const bool stalled = in_flight_ <= held_by_waiting_;
        // Example with a budget of 100: A holds 60, B holds 40, and both wait for 20 more.
        // in_flight_ and held_by_waiting_ are both 100, so A is admitted at 120 in flight;
        // held_by_waiting_ drops to 40, the stall is over, and B stays in line until room is given
        // back.
        if (!fits(waiter->bytes) && !stalled) return;
        in_flight_ += waiter->bytes;
        held_by_waiting_ -= waiter->held;
        waiter->admitted = true;
        // Posted because the caller may be on any thread while the timer belongs to the waiter's
        // executor. The captured pointer keeps the waiter alive after it leaves the list.
        asio::post(waiter->executor, [waiter] { waiter->timer.cancel(); });
        waiting_.pop_front();
        shed_spare();
    }
}

std::size_t MemoryBudget::in_flight() const {
    std::lock_guard lock(mutex_);
    return in_flight_;
}

std::size_t MemoryBudget::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

void MemoryBudget::give_back(std::size_t bytes, std::string&& text) {
    std::string freed;  // after the mutex is let go
    std::lock_guard lock(mutex_);
    in_flight_ -= bytes;
    admit_waiting();
    const std::size_t room = text.capacity();
    // Waiters were admitted first, so a text is kept only in the room they left.
    if (room >= smallest_spare && in_flight_ + spare_.bytes() + room <= budget_) {
        spare_.keep(std::move(text));
    } else {
        freed = std::move(text);
        // Counted only when the text is not kept, since a kept text's memory is still in use.
        given_back_ += bytes;
        if (given_back_ >= trim_after) want_trim();
    }
    note_use();
}

void MemoryBudget::resize(std::size_t from, std::size_t to) {
    std::lock_guard lock(mutex_);
    // Subtracting first keeps the unsigned sum in range, as `from` is part of in_flight_.
    in_flight_ = in_flight_ - from + to;
    if (to < from)
        admit_waiting();
    else
        shed_spare();
}

void MemoryBudget::keep(std::string&& text, Reservation reservation) {
    if (!reservation.holds() && text.capacity() < smallest_spare) return;  // the caller's to free
    assert(!reservation.holds() || reservation.budget_.get() == this);
    // Let go of once the mutex is: it may be the budget's last owner.
    const auto owner = std::move(reservation.budget_);
    // Zeroing the bytes, with the budget pointer moved out above, leaves the parameter's
    // destructor nothing to give back a second time.
    give_back(std::exchange(reservation.bytes_, 0), std::move(text));
}

void MemoryBudget::keep(std::string&& text) { keep(std::move(text), Reservation{}); }

std::optional<std::string> MemoryBudget::spare_text(std::size_t least, std::size_t most) {
    if (most < smallest_spare) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto text = spare_.take(least, most);
    if (text) note_use();
    return text;
}

std::size_t MemoryBudget::spare() const {
    std::lock_guard lock(mutex_);
    return spare_.bytes();
}

void MemoryBudget::shed_spare() {
    const std::size_t room = budget_ - std::min(budget_, in_flight_);
    if (spare_.bytes() <= room) return;
    // The texts leave spare_ here under the mutex, but their memory is freed later on the trim
    // executor.
    asio::post(trim_executor_, [texts = spare_.shed_to(room)]() mutable { texts.clear(); });
    want_trim();
    note_use();
}

void MemoryBudget::want_trim() {
    // Later requests keep the first time, so a steady stream cannot push the overdue hand-back
    // further away.
    if (trim_wanted_) return;
    trim_wanted_ = true;
    wanted_since_ = Clock::now();
}

void MemoryBudget::note_use() {
    last_use_ = Clock::now();
    // One timer at a time: later uses only move last_use_, and the handler re-arms itself for the
    // remainder. With `quiet_` at 1 s, uses at 0 s and 0.6 s make it fire at 1 s and again at 1.6
    // s. Callers must call want_trim() before this, or no timer may be armed for the trim.
    if (watched_ || (spare_.empty() && !trim_wanted_)) return;
    watched_ = true;
    watch_until(last_use_ + quiet_);
}

void MemoryBudget::watch_until(Clock::time_point at) {
    // The timer is its handler's own, so that the budget may go before it.
    auto timer = std::make_shared<asio::steady_timer>(trim_executor_, at);
    // The weak pointer lets the budget be destroyed while a timer is pending; the handler then
    // does nothing.
    timer->async_wait([timer, budget = weak_from_this()](const boost::system::error_code&) {
        if (auto self = budget.lock()) self->quiet_timer_fired();
    });
}

void MemoryBudget::quiet_timer_fired() {
    std::vector<std::string> freed;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        const auto quiet_from = last_use_ + quiet_;
        const bool quiet = now >= quiet_from;
        // Under a steady stream, a hand-back is made every `quiet_` all the same,
        // so that what the stream frees beside the kept texts does not pile up.
        const bool overdue = trim_wanted_ && now >= wanted_since_ + quiet_;
        if (!quiet && !overdue) {
            watch_until(trim_wanted_ ? std::min(quiet_from, wanted_since_ + quiet_) : quiet_from);
            return;
        }
        if (quiet) freed = spare_.shed_to(0);
        // An overdue hand-back in a busy period leaves the kept texts alone, so the watch goes on
        // for them. With none left, the next note_use() arms a new timer.
        watched_ = !spare_.empty();
        if (watched_) watch_until(quiet_from);
        if (freed.empty() && !trim_wanted_) return;
        trim_wanted_ = false;
        given_back_ = 0;
        ++hand_backs_;
    }
    // Freed before the trim so that it can return these blocks too, and outside the mutex so that
    // reservations are not held up meanwhile.
    freed.clear();
    // glibc keeps freed blocks (bodies, large replies and the rows they were
    // made from) in its arenas; one trim after a burst returns them to the system.
    malloc_trim(0);
}

void MemoryBudget::trim_soon() {
    std::lock_guard lock(mutex_);
    want_trim();
    note_use();
}

std::size_t MemoryBudget::hand_backs() const {
    std::lock_guard lock(mutex_);
    return hand_backs_;
}

MemoryBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)), ticket_(other.ticket_) {}

MemoryBudget::Reservation& MemoryBudget::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        // The old share goes back before the new one is taken over; the self-check keeps a
        // self-move from releasing it.
        release();
        budget_ = std::move(other.budget_);
        bytes_ = std::exchange(other.bytes_, 0);
        ticket_ = other.ticket_;
    }
    return *this;
}

MemoryBudget::Reservation::~Reservation() { release(); }

void MemoryBudget::Reservation::settle(std::size_t bytes) {
    if (!budget_) return;
    budget_->resize(bytes_, bytes);
    bytes_ = bytes;
}

void MemoryBudget::Reservation::absorb(Reservation&& more) {
    if (!more.budget_) return;
    if (!budget_) {
        *this = std::move(more);
        return;
    }
    // The bytes of both are in in_flight_ already, so only ownership moves and the budget is not
    // told. Holding 30 with ticket 3 and absorbing 20 with ticket 7 gives 50 with ticket 3.
    bytes_ += std::exchange(more.bytes_, 0);
    ticket_ = std::min(ticket_, more.ticket_);
    more.budget_.reset();
}

void MemoryBudget::Reservation::release() {
    if (budget_) budget_->give_back(bytes_);
    // Dropped after give_back() has returned and unlocked, because this may be the last owner and
    // destroy the budget with its mutex.
    budget_.reset();
    bytes_ = 0;
}

}  // namespace quorvane::web
