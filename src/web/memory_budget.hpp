#pragma once
// Memory that the listener's connections hold at once, shared out of one budget
// of fixed size: one budget for the large replies being written (a client that
// reads slowly keeps its reply until the write time-out), one for the request
// bodies being read (a client that sends slowly keeps its body until the body
// time-out). Each holder claims its bytes before it takes them and keeps its
// claim until it has freed them.
//
// A claim is admitted when it fits beside the claims in flight and no claim is
// waiting before it. Waiting claims are admitted strictly in the order their
// claimants came: a claimant's first claim takes its place in that order, and a
// claimant that already holds room and waits for more keeps that place. When
// every byte in flight is held by claimants that are themselves waiting (none of
// them can give room back), the first in line is admitted beyond the budget; as
// it keeps its place, it is the one that grows on until it finishes and gives
// its room back, so the budget is exceeded by one claimant at most. One claim
// above the whole budget still goes through on a quiet server the same way.
// Once a MiB or more of claims has been given back, the freed memory is handed
// back to the system, off the I/O threads, once the budget has been quiet
// (nothing given back, kept or taken) for `quiet`, or `quiet` after it was first
// due under a steady stream: a hand-back locks the allocator's arenas while it
// walks them, and one after every large body held up every thread that
// allocates meanwhile.
//
// A holder done with a text of 64 KiB or more (a request body) gives it back with
// its claim to be kept for a later holder instead of freed, so that the later one
// reuses memory the process has touched already. Kept texts fit beside the claims
// in flight, within the budget, and make no claim wait: a claim admitted into
// their room frees as many as it takes. Once the budget has been quiet for
// `quiet`, they are all freed and the memory handed back to the system.
//
// At once or not at all (a reply that is built already):
//
//   auto claim = budget->admit(reply.body().size());
//   if (!claim) reply = busy_reply();
//
// Waiting for room, without holding up the thread, until a deadline (a body that
// grows as its bytes arrive, and holds `claim` of this budget already). The
// caller's executor must be a strand (or run on one thread):
//
//   auto more = co_await budget->wait(step, deadline, claim);
//   if (!more) ... answer 503 ...
//   claim.absorb(std::move(*more));
//
// A claim made from an estimate is settled to the size that was really taken:
//
//   auto claim = budget->admit(estimate);            // before building
//   ...; claim->settle(reply.body().size());         // after
//
// A claim that grows as its holder writes (a reply built as its rows are read),
// never past the budget, and shrinks as it gives memory back:
//
//   if (!budget->hold(claim, written)) ... stop, free what was written ...
//
// A text kept and taken again (the taker holds a claim for its capacity):
//
//   budget->keep(std::move(text), std::move(claim));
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

    // Claims of fewer than `smallest` bytes hold nothing; `budget` bytes may be
    // claimed at once. `trim_executor` runs the hand-back to the system (the
    // blocking pool), and frees the kept texts once the budget has been quiet for
    // `quiet`.
    MemoryBudget(std::size_t smallest, std::size_t budget, boost::asio::any_io_executor trim_executor,
                 Clock::duration quiet = std::chrono::seconds(1));

    // Holds a share of the budget until destroyed (after the memory it stands for).
    class Claim {
    public:
        Claim() = default;
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&& other) noexcept;
        ~Claim();
        // Holds `bytes` from now on, whatever the budget has left: the memory is
        // taken already. A claim that holds nothing stays empty.
        void settle(std::size_t bytes);
        // Holds the bytes of `more` (a claim of the same budget) too, and keeps
        // the earlier place in the order of claimants.
        void absorb(Claim&& more);
        // Whether the claim holds a share of the budget.
        bool holds() const { return budget_ != nullptr; }
        std::size_t bytes() const { return bytes_; }

    private:
        friend class MemoryBudget;
        Claim(std::shared_ptr<MemoryBudget> budget, std::size_t bytes, std::uint64_t place)
            : budget_(std::move(budget)), bytes_(bytes), place_(place) {}
        void release();
        std::shared_ptr<MemoryBudget> budget_;
        std::size_t bytes_ = 0;
        std::uint64_t place_ = 0;  // in the order of claimants
    };

    // The claim of `bytes`; empty when it does not fit now or a claim is waiting.
    // A claim below the smallest size holds nothing.
    std::optional<Claim> admit(std::size_t bytes);
    // The claim of `bytes` at once, whatever the budget has left (memory that must
    // not wait: the claimant's bound lies elsewhere).
    Claim take(std::size_t bytes);
    // Makes `claim` (of this budget, or empty) hold `bytes` from now on: fewer at
    // once, more only when they fit beside the claims in flight within the
    // budget, also on a quiet budget; false otherwise, and `claim` holds what it
    // held. It keeps its place, and claims waiting for room do not keep it from
    // growing: it holds room already. Fewer than the smallest size hold nothing
    // while it holds nothing.
    bool hold(Claim& claim, std::size_t bytes);
    // What the budget holds at most.
    std::size_t size() const { return budget_; }
    // The claim of `bytes` as soon as it fits and the claims before it in line are
    // admitted; empty when `deadline` passes first. `held`: what the claimant holds
    // of this budget already (its place in line, and room it cannot give back
    // while it waits).
    boost::asio::awaitable<std::optional<Claim>> wait(std::size_t bytes, Clock::time_point deadline,
                                                      const Claim& held);
    // The same for a claimant that holds nothing yet.
    boost::asio::awaitable<std::optional<Claim>> wait(std::size_t bytes, Clock::time_point deadline);

    std::size_t in_flight() const;
    // Claimants waiting for room now.
    std::size_t waiting() const;
    // Hands freed memory back to the system once the budget is quiet, off the
    // calling thread (after a large reply that was refused has been freed).
    void trim_soon();
    // How often freed memory has been handed back to the system.
    std::size_t hand_backs() const;

    // Gives `claim` back, and keeps `text`, the memory it stood for, for a later
    // holder when the text is of `smallest_spare` or more and fits beside the
    // claims in flight; frees it otherwise. A claim of another budget is not
    // allowed.
    void keep(std::string&& text, Claim claim);
    void keep(std::string&& text);
    // A kept text, empty, of the largest capacity within [least, most]; none when
    // none is kept within them. The caller claims its capacity.
    std::optional<std::string> spare_text(std::size_t least, std::size_t most);
    // The capacity of the texts kept now.
    std::size_t spare() const;

private:
    struct Waiter;

    // Whether `bytes` fit beside the claims in flight (the mutex held).
    bool fits(std::size_t bytes) const;
    // Admits the waiting claims from the first in line on, as long as each fits,
    // or the first alone when only waiting claimants hold room (the mutex held).
    void admit_waiting();
    Claim make_claim(std::size_t bytes);  // the mutex held
    // Gives `bytes` of claims back and keeps `text` when it fits; frees it otherwise.
    void give_back(std::size_t bytes, std::string&& text = {});
    void resize(std::size_t from, std::size_t to);
    // Frees kept texts, off the calling thread, until they fit beside the claims
    // in flight (the mutex held).
    void shed_spare();
    // Notes that claims were given back or texts kept or taken, and watches for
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
    std::uint64_t next_place_ = 0;     // the next claimant's place in line
    bool trim_wanted_ = false;    // freed memory waits to be handed back
    Clock::time_point wanted_since_{};
    std::size_t hand_backs_ = 0;
    const Clock::duration quiet_;
    SpareTexts spare_;
    Clock::time_point last_use_{};  // when claims were last given back, or texts kept or taken
    bool watched_ = false;          // a timer waits for the budget to be quiet
};

}  // namespace quorvane::web
