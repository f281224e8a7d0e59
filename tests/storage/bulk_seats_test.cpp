// The seats of the pool's long reads, driven step by step: which read is seated,
// and in what order, as reads of several companies ask and end.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "storage/pool_bulk_seats.hpp"

namespace quorvane::storage {
namespace {

using namespace std::chrono_literals;
using Clock = BulkSeats::Clock;

// A read labelled "a1": company "a", its first read. The label names what the
// seats hand back, through the read's job.
BulkSeats::Waiting read_of(const std::string& label, std::vector<std::string>& seated,
                           Clock::time_point deadline = Clock::now() + 1h) {
    return {[&seated, label](Connection*, const StorageError*) { seated.push_back(label); },
            label.substr(0, label.find_first_of("0123456789")), deadline};
}

// Runs the reads handed back (as the pool does once it has queued them), so
// that their labels are noted in the order they were seated.
void note(std::vector<BulkSeats::Waiting> reads) {
    const StorageError none{StorageError::Kind::other, "", 0};
    for (auto& read : reads) read.job(nullptr, &none);
}

// One step of a case: "a1" asks (company "a"), "-a" ends a read of company "a",
// "close" and "open" close and open the seats.
void step(BulkSeats& seats, const std::string& what, std::vector<std::string>& seated) {
    if (what == "close") return seats.close();
    if (what == "open") return note(seats.open());
    if (what.starts_with('-')) return note(seats.give_back(what.substr(1)));
    note(seats.ask(read_of(what, seated)));
}

std::string joined(const std::vector<std::string>& labels) {
    std::string text;
    for (const auto& label : labels) text += (text.empty() ? "" : " ") + label;
    return text;
}

// A seat that comes free goes to a company holding the fewest seats, of those the
// one whose last turn came longest ago, and of its reads the first that asked.
TEST(BulkSeats, SeatsGoInTurnsByCompany) {
    const struct {
        const char* name;
        std::size_t seats;
        std::vector<std::string> steps;
        std::string seated;  // the labels in the order they were seated
    } cases[] = {
        {"one company alone: in the order asked", 2, {"a1", "a2", "a3", "a4", "-a", "-a", "-a"}, "a1 a2 a3 a4"},
        {"a company that arrives behind a full house has the next seat",
         2,
         {"a1", "a2", "a3", "a4", "b1", "-a", "-a"},
         "a1 a2 b1 a3"},
        {"of equal holders the one whose turn came longest ago",
         2,
         {"a1", "b1", "a2", "b2", "a3", "-a", "-b", "-a"},
         "a1 b1 a2 b2 a3"},
        {"the company holding none goes first whatever came before",
         3,
         {"a1", "a2", "b1", "a3", "a4", "b2", "c1", "-a", "-a", "-b"},
         "a1 a2 b1 c1 a3 b2"},
        {"one seat goes round the companies",
         1,
         {"a1", "a2", "a3", "b1", "c1", "-a", "-b", "-c", "-a"},
         "a1 b1 c1 a2 a3"},
        {"a company back after a pause waits its turn no longer than a newcomer",
         1,
         {"a1", "b1", "-a", "a2", "c1", "-b", "-a"},
         "a1 b1 a2 c1"},
        {"closed, a free seat is not given", 2, {"close", "a1", "b1", "open"}, "a1 b1"},
        {"closed, an ended read's seat stays free until they open",
         2,
         {"a1", "a2", "b1", "close", "-a", "-a", "b2", "open"},
         "a1 a2 b1 b2"},
        {"opened, they are seated by the same rule",
         1,
         {"a1", "close", "a2", "a3", "b1", "-a", "open", "-b"},
         "a1 b1 a2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BulkSeats seats(c.seats);
        std::vector<std::string> seated;
        for (const auto& what : c.steps) step(seats, what, seated);
        EXPECT_EQ(joined(seated), c.seated);
    }
}

// The counts the pool reports, as reads ask, end, and the seats close and open.
TEST(BulkSeats, CountsTakenAndWaitingSeats) {
    BulkSeats seats(2);
    std::vector<std::string> seated;
    for (const auto* what : {"a1", "a2", "b1"}) step(seats, what, seated);
    EXPECT_EQ(seats.taken(), 2u);
    EXPECT_EQ(seats.waiting(), 1u);
    seats.close();
    step(seats, "-a", seated);
    step(seats, "-a", seated);
    EXPECT_EQ(seats.taken(), 0u);
    EXPECT_EQ(seats.waiting(), 1u);
    EXPECT_TRUE(seats.closed());
    note(seats.open());
    EXPECT_FALSE(seats.closed());
    EXPECT_EQ(seats.taken(), 1u);
    EXPECT_EQ(seats.waiting(), 0u);
    EXPECT_EQ(joined(seated), "a1 a2 b1");
}

// A read whose wait has ended leaves the line and never takes a seat; the one
// behind it does.
TEST(BulkSeats, AReadWhoseWaitEndedIsTakenOutAndNotSeated) {
    BulkSeats seats(1);
    std::vector<std::string> seated;
    const auto now = Clock::now();
    note(seats.ask(read_of("a1", seated)));
    note(seats.ask(read_of("b1", seated, now + 1s)));
    note(seats.ask(read_of("c1", seated, now + 5s)));
    EXPECT_EQ(seats.next_deadline(), now + 1s);

    auto late = seats.take_expired(now + 2s);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late.front().company, "b");
    EXPECT_EQ(seats.next_deadline(), now + 5s);
    note(seats.give_back("a"));
    EXPECT_EQ(joined(seated), "a1 c1");
    EXPECT_EQ(seats.take_all().size(), 0u);
}

}  // namespace
}  // namespace quorvane::storage
