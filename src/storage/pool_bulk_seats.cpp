// The seats of the long reads (see pool_bulk_seats.hpp).
#include "storage/pool_bulk_seats.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "storage/later.hpp"

namespace quorvane::storage {

// The new read joins the line before seats are handed out, so it cannot overtake one that waits.
// The result can hold another company's read, or be empty.
std::vector<BulkSeats::Waiting> BulkSeats::ask(Waiting read) {
    waiting_.push_back(std::move(read));
    return seat_waiting();
}

// Counts the seat as free before seating, so the next read can have it at once. A company with no
// seat left but a read waiting keeps its entry, and with it `last_turn`; a forgotten one starts
// again at turn 0.
std::vector<BulkSeats::Waiting> BulkSeats::give_back(const std::string& company) {
    --taken_;
    if (auto holder = holders_.find(company); holder != holders_.end() && --holder->second.seats == 0) {
        // A company that neither holds a seat nor waits for one is forgotten.
        if (std::ranges::none_of(waiting_, [&](const Waiting& read) { return read.company == company; }))
            holders_.erase(holder);
    }
    return seat_waiting();
}

std::vector<BulkSeats::Waiting> BulkSeats::open() {
    closed_ = false;
    return seat_waiting();
}

std::vector<BulkSeats::Waiting> BulkSeats::seat_waiting() {
    std::vector<Waiting> seated;
    // The turn is worked out anew for each seat, since `seat` changes the counts it rests on.
    // `seat` leaves `waiting_` alone, so `next` is still valid for the erase.
    while (!closed_ && taken_ < seats_ && !waiting_.empty()) {
        auto next = next_in_turn();
        seated.push_back(seat(std::move(*next)));
        waiting_.erase(next);
    }
    return seated;
}

// Needs a read in `waiting_`. Compares (seats, last turn): with A at (1, 5), B at (0, 3) and C
// without an entry at (0, 0), C goes first, then B.
std::deque<BulkSeats::Waiting>::iterator BulkSeats::next_in_turn() {
    const auto turn_of = [&](const Waiting& read) {
        auto holder = holders_.find(read.company);
        return holder == holders_.end() ? std::tuple<std::size_t, std::uint64_t>{0, 0}
                                        : std::tuple{holder->second.seats, holder->second.last_turn};
    };
    auto next = waiting_.begin();
    auto first = turn_of(*next);
    for (auto it = std::next(next); it != waiting_.end(); ++it) {
        // Strictly less: on a tie the earlier read stays, which keeps a company's reads in order.
        if (const auto turn = turn_of(*it); turn < first) {
            next = it;
            first = turn;
        }
    }
    return next;
}

BulkSeats::Waiting BulkSeats::seat(Waiting read) {
    ++taken_;
    auto& holder = holders_[read.company];
    ++holder.seats;
    // Incremented first, so the first seat is turn 1 and 0 stays free for "none yet".
    holder.last_turn = ++turns_;
    return read;
}

std::vector<BulkSeats::Waiting> BulkSeats::take_expired(Clock::time_point now) {
    // Qualified, because the member's own name would hide the namespace's function. Seated reads
    // have left `waiting_`, so `taken_` stays as it is.
    return storage::take_expired(waiting_, now);
}

std::optional<BulkSeats::Clock::time_point> BulkSeats::next_deadline() const {
    std::optional<Clock::time_point> next;
    for (const auto& read : waiting_)
        if (!next || read.deadline < *next) next = read.deadline;
    return next;
}

std::vector<BulkSeats::Waiting> BulkSeats::take_all() {
    std::vector<Waiting> all(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
    waiting_.clear();
    return all;
}

}  // namespace quorvane::storage
