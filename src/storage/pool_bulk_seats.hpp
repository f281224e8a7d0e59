#pragma once
// The seats of the pool's long reads (a whole list, an export, a report over many
// documents): at most `seats` of them wait for or hold a connection at a time, so
// that however many are asked for, connections stay free for the short reads and
// the writer. A read beyond them waits here, without a connection.
//
// Seats go in turns by company: a seat that comes free goes to a company with a
// read waiting that holds the fewest seats then; of several, to the one whose last
// turn came longest ago (one that had none first); and of its reads, to the one
// that asked first. So a company whose long reads hold every seat gets none of
// them back while another company's long read waits: that one has the next seat
// that comes free, whatever the first company still has waiting; and one seat
// goes round the companies that wait for it.
//
// The seats can be closed (while the pool restarts the write-ahead log, see
// wal_restart.hpp): reads that ask then wait even for a free seat, the seated go
// on, and the reads waiting are seated, by the same rule, when they open again.
//
// Not thread-safe: the pool holds its mutex around every call.
//
//   BulkSeats seats(2);
//   for (auto& seated : seats.ask(std::move(read))) queue_for_a_connection(std::move(seated));
//   ... once that read has been answered:
//   for (auto& next : seats.give_back(company)) queue_for_a_connection(std::move(next));
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "storage/pool.hpp"

namespace quorvane::storage {

class BulkSeats {
public:
    using Clock = std::chrono::steady_clock;

    struct Waiting {
        Pool::Job job;
        std::string company;
        Clock::time_point deadline;  // the end of its wait for a seat
    };

    explicit BulkSeats(std::size_t seats) : seats_(seats) {}

    // A read asks for a seat: it is returned when it has one now, and waits otherwise.
    std::vector<Waiting> ask(Waiting read);
    // A read of `company` has been answered: its seat goes to the next read (see
    // above), returned. Nothing while the seats are closed.
    std::vector<Waiting> give_back(const std::string& company);

    // From now on every read waits, until `open`.
    void close() { closed_ = true; }
    // The reads that have a seat now that they are open again.
    std::vector<Waiting> open();
    bool closed() const { return closed_; }

    // Seats taken (their reads not answered yet), and reads waiting for one.
    std::size_t taken() const { return taken_; }
    std::size_t waiting() const { return waiting_.size(); }

    // The reads whose wait ended by `now`, taken out.
    std::vector<Waiting> take_expired(Clock::time_point now);
    // The earliest deadline of a waiting read, if any.
    std::optional<Clock::time_point> next_deadline() const;
    std::vector<Waiting> take_all();

private:
    // Gives free seats to the reads waiting, by the rule above.
    std::vector<Waiting> seat_waiting();
    // The first read in line of the company whose turn is next.
    std::deque<Waiting>::iterator next_in_turn();
    Waiting seat(Waiting read);

    // A company that holds a seat or has a read waiting, with its last turn.
    struct Holder {
        std::size_t seats = 0;
        std::uint64_t last_turn = 0;  // 0: none yet
    };

    const std::size_t seats_;
    bool closed_ = false;
    std::size_t taken_ = 0;
    std::uint64_t turns_ = 0;                             // seats given so far
    std::map<std::string, Holder, std::less<>> holders_;  // by company
    std::deque<Waiting> waiting_;                         // in the order they asked
};

}  // namespace quorvane::storage
