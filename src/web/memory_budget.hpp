#pragma once
// Memory that the listener's connections hold at once, shared out of one budget
// of fixed size: one budget for the large replies being written (a client that
// reads slowly keeps its reply until the write time-out), one for the request
// bodies being read (a client that sends slowly keeps its body until the body
// time-out). Each holder reserves its bytes before it takes them and keeps its
// reservation until it has freed them.
//
// A reservation is admitted when it fits beside the reservations in flight and no reservation is
// waiting before it. Waiting reservations are admitted strictly in the order their
// claimants came: a claimant's first reservation takes its ticket in that order, and a
// claimant that already holds room and waits for more keeps that ticket. When
// every byte in flight is held by claimants that are themselves waiting (none of
// them can give room back), the first in line is admitted beyond the budget; as
// it keeps its ticket, it is the one that grows on until it finishes and gives
// its room back, so the budget is exceeded by one claimant at most. One reservation
// above the whole budget still goes through on a quiet server the same way.
// Once a MiB or more of reservations has been given back, the freed memory is handed
// back to the system, off the I/O threads, once the budget has been quiet
// (nothing given back, kept or taken) for `quiet`, or `quiet` after it was first
// due under a steady stream: a hand-back locks the allocator's arenas while it
// walks them, and one after every large body held up every thread that
// allocates meanwhile.
//
// A holder done with a text of 64 KiB or more (a request body) gives it back with
// its reservation to be kept for a later holder instead of freed, so that the later one
// reuses memory the process has touched already. Kept texts fit beside the reservations
// in flight, within the budget, and make no reservation wait: a reservation admitted into
// their room frees as many as it takes. Once the budget has been quiet for
// `quiet`, they are all freed and the memory handed back to the system.
//
// At once or not at all (a reply that is built already):
//
//   auto reservation = budget->admit(reply.body().size());
//   if (!reservation) reply = busy_reply();
//
// Waiting for room, without holding up the thread, until a deadline (a body that
// grows as its bytes arrive, and holds `reservation` of this budget already). The
// caller's executor must be a strand (or run on one thread):
//
//   auto more = co_await budget->wait(step, deadline, reservation);
//   if (!more) ... answer 503 ...
//   reservation.absorb(std::move(*more));
//
// A reservation made from an estimate is settled to the size that was really taken:
//
//   auto reservation = budget->admit(estimate);            // before building
//   ...; reservation->settle(reply.body().size());         // after
//
// A reservation that grows as its holder writes (a reply built as its rows are read),
// never past the budget, and shrinks as it gives memory back:
//
//   if (!budget->hold(reservation, written)) ... stop, free what was written ...
//
// A text kept and taken again (the taker holds a reservation for its capacity):
//
//   budget->keep(std::move(text), std::move(reservation));
//   auto spare = budget->spare_text(need, room);     // none: make one of `room`
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "web/spare_texts.hpp"

namespace quorvane::web {

class MemoryBudget : public std::enable_shared_from_this<MemoryBudget> {
public:
    using Clock = std::chrono::steady_clock;

    // The smallest text kept for a later holder: the allocator reuses smaller
    // blocks itself.
    static constexpr std::size_t smallest_spare = 64 * 1024;

    // Reservations of fewer than `smallest` bytes hold nothing; `budget` bytes may be
    // reserved at once. `trim_executor` runs the hand-back to the system (the
    // blocking pool), and frees the kept texts once the budget has been quiet for
    // `quiet`.
    MemoryBudget(std::size_t smallest, std::size_t budget, boost::asio::any_io_executor trim_executor,
                 Clock::duration quiet = std::chrono::seconds(1));

    // Holds a share of the budget until destroyed (after the memory it stands for).
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        ~Reservation();
        // Holds `bytes` from now on, whatever the budget has left: the memory is
        // taken already. A reservation that holds nothing stays empty.
        void settle(std::size_t bytes);
        // Holds the bytes of `more` (a reservation of the same budget) too, and keeps
        // the earlier ticket in the order of claimants.
        void absorb(Reservation&& more);
        // Whether the reservation holds a share of the budget.
        bool holds() const { return budget_ != nullptr; }
        std::size_t bytes() const { return bytes_; }

    private:
        friend class MemoryBudget;
        Reservation(std::shared_ptr<MemoryBudget> budget, std::size_t bytes, std::uint64_t ticket)
            : budget_(std::move(budget)), bytes_(bytes), ticket_(ticket) {}
        void release();
        std::shared_ptr<MemoryBudget> budget_;
        std::size_t bytes_ = 0;
        std::uint64_t ticket_ = 0;  // in the order of claimants
    };

    // The reservation of `bytes`; empty when it does not fit now or a reservation is waiting.
    // A reservation below the smallest size holds nothing.
    std::optional<Reservation> admit(std::size_t bytes);
    // The same for a claimant that holds `held` of this budget already: only the
    // reservations of claimants before it in line keep it waiting.
    std::optional<Reservation> admit(std::size_t bytes, const Reservation& held);
    // The reservation of `bytes` at once, whatever the budget has left (memory that must
    // not wait: the claimant's bound lies elsewhere).
    Reservation take(std::size_t bytes);
    // Makes `reservation` (of this budget, or empty) hold `bytes` from now on: fewer at
    // once, more only when they fit beside the reservations in flight within the
    // budget, also on a quiet budget; false otherwise, and `reservation` holds what it
    // held. It keeps its ticket, and reservations waiting for room do not keep it from
    // growing: it holds room already. Fewer than the smallest size hold nothing
    // while it holds nothing.
    bool hold(Reservation& reservation, std::size_t bytes);
    // What the budget holds at most.
    std::size_t size() const { return budget_; }
    // The reservation of `bytes` as soon as it fits and the reservations before it in line are
    // admitted; empty when `deadline` passes first. `held`: what the claimant holds
    // of this budget already (its ticket, and room it cannot give back
    // while it waits).
    boost::asio::awaitable<std::optional<Reservation>> wait(std::size_t bytes, Clock::time_point deadline,
                                                      const Reservation& held);
    // The same for a claimant that holds nothing yet.
    boost::asio::awaitable<std::optional<Reservation>> wait(std::size_t bytes, Clock::time_point deadline);

    std::size_t in_flight() const;
    // Claimants waiting for room now.
    std::size_t waiting() const;
    // Hands freed memory back to the system once the budget is quiet, off the
    // calling thread (after a large reply that was refused has been freed).
    void trim_soon();
    // How often freed memory has been handed back to the system.
    std::size_t hand_backs() const;

    // Gives `reservation` back, and keeps `text`, the memory it stood for, for a later
    // holder when the text is of `smallest_spare` or more and fits beside the
    // reservations in flight; frees it otherwise. A reservation of another budget is not
    // allowed.
    void keep(std::string&& text, Reservation reservation);
    void keep(std::string&& text);
    // A kept text, empty, of the largest capacity within [least, most]; none when
    // none is kept within them. The caller reserves its capacity.
    std::optional<std::string> spare_text(std::size_t least, std::size_t most);
    // The capacity of the texts kept now.
    std::size_t spare() const;

private:
    struct Waiter;

    // Whether `bytes` fit beside the reservations in flight (the mutex held).
    bool fits(std::size_t bytes) const;
    // Whether no claimant before the one that holds `held` waits (the mutex held).
    bool first_in_line(const Reservation& held) const;
    // Admits the waiting reserves from the first in line on, as long as each fits,
    // or the first alone when only waiting claimants hold room (the mutex held).
    void admit_waiting();
    Reservation make_reservation(std::size_t bytes);  // the mutex held
    // Gives `bytes` of reservations back and keeps `text` when it fits; frees it otherwise.
    void give_back(std::size_t bytes, std::string&& text = {});
    void resize(std::size_t from, std::size_t to);
    // Frees kept texts, off the calling thread, until they fit beside the reservations
    // in flight (the mutex held).
    void shed_spare();
    // Notes that reservations were given back or texts kept or taken, and watches for
    // the time from which the budget has been quiet for `quiet_` (the mutex held).
    void note_use();
    // Notes that freed memory is to be handed back (the mutex held).
    void want_trim();
    void watch_until(Clock::time_point at);
    // Once the budget has been quiet: frees the kept texts, and hands freed
    // memory back to the system when enough was freed.
    void quiet_timer_fired();

    const std::size_t smallest_;
    const std::size_t budget_;
    boost::asio::any_io_executor trim_executor_;
    mutable std::mutex mutex_;
    std::size_t in_flight_ = 0;
    std::size_t given_back_ = 0;  // since the last hand-back to the system
    std::list<std::shared_ptr<Waiter>> waiting_;
    std::size_t held_by_waiting_ = 0;  // of `in_flight_`, held by the claimants in `waiting_`
    std::uint64_t next_ticket_ = 0;     // the next claimant's ticket
    bool trim_wanted_ = false;    // freed memory waits to be handed back
    Clock::time_point wanted_since_{};
    std::size_t hand_backs_ = 0;
    const Clock::duration quiet_;
    SpareTexts spare_;
    Clock::time_point last_use_{};  // when reservations were last given back, or texts kept or taken
    bool watched_ = false;          // a timer waits for the budget to be quiet
};

}  // namespace quorvane::web
