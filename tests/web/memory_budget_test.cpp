// Reservations on a shared memory budget: settled to the size really taken, admitted at
// once (past claimants that came later, for one that holds room) or waiting for room
// strictly in the order they came until a deadline, the first in line let through
// when only waiting claimants hold room, and the freed memory handed back to the
// system once enough of it was given back. Texts given
// back are kept for later holders within the budget, never in a reservation's way, and
// freed once none has been used for a while.
#include "web/memory_budget.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

namespace quorvane::web {
namespace {

using namespace std::chrono_literals;

struct Budget : ::testing::Test {
    boost::asio::io_context trims;
    // Replies of 100 bytes or more reservation from 1,000 bytes.
    std::shared_ptr<MemoryBudget> budget = std::make_shared<MemoryBudget>(100, 1000, trims.get_executor());
};

TEST_F(Budget, ASettledClaimHoldsTheRealSize) {
    auto estimated = budget->admit(600);
    ASSERT_TRUE(estimated);
    EXPECT_FALSE(budget->admit(600)) << "600 + 600 is beyond the budget";

    estimated->settle(300);  // built smaller than estimated
    EXPECT_EQ(budget->in_flight(), 300u);
    auto next = budget->admit(600);
    ASSERT_TRUE(next);

    // A reply built larger than its estimate is held whole: it exists already.
    next->settle(2000);
    EXPECT_EQ(budget->in_flight(), 2300u);
    EXPECT_FALSE(budget->admit(100));

    estimated.reset();
    next.reset();
    EXPECT_EQ(budget->in_flight(), 0u);
    EXPECT_TRUE(budget->admit(1000));
}

TEST_F(Budget, ASmallEstimateHoldsNothingEvenWhenSettled) {
    auto small = budget->admit(99);
    ASSERT_TRUE(small);
    EXPECT_FALSE(small->holds());
    small->settle(5000);
    EXPECT_EQ(budget->in_flight(), 0u);
}

// A reservation that grows as its reply is written: more only within the budget, even
// on a quiet budget where a first reservation above it goes alone; fewer at once.
TEST_F(Budget, AGrowingClaimHoldsMoreOnlyWithinTheBudget) {
    MemoryBudget::Reservation growing;
    EXPECT_TRUE(budget->hold(growing, 99));
    EXPECT_FALSE(growing.holds()) << "below the smallest size it holds nothing";
    ASSERT_TRUE(budget->hold(growing, 400));
    EXPECT_TRUE(growing.holds());
    auto other = budget->admit(500);
    ASSERT_TRUE(other);

    EXPECT_FALSE(budget->hold(growing, 601)) << "400 + 500 + 201 is beyond the budget";
    EXPECT_EQ(growing.bytes(), 400u);
    EXPECT_EQ(budget->in_flight(), 900u);
    EXPECT_TRUE(budget->hold(growing, 500));
    EXPECT_EQ(budget->in_flight(), 1000u);

    EXPECT_TRUE(budget->hold(growing, 200));
    EXPECT_EQ(budget->in_flight(), 700u);
    EXPECT_TRUE(budget->admit(300));

    other.reset();
    EXPECT_FALSE(budget->hold(growing, 1001)) << "alone, but beyond the budget";
    growing = {};
    EXPECT_EQ(budget->in_flight(), 0u);
}

// One reservation waiting on its own coroutine; `done` once the wait is over.
struct Waiting {
    std::optional<MemoryBudget::Reservation> reservation;
    bool done = false;
    bool admitted() const { return done && reservation.has_value(); }
};

boost::asio::awaitable<void> wait_for_room(std::shared_ptr<MemoryBudget> budget, std::size_t bytes,
                                           MemoryBudget::Clock::duration patience, const MemoryBudget::Reservation* held,
                                           Waiting* out) {
    const auto deadline = MemoryBudget::Clock::now() + patience;
    // (GCC 12 miscompiles co_await inside a conditional expression.)
    if (held)
        out->reservation = co_await budget->wait(bytes, deadline, *held);
    else
        out->reservation = co_await budget->wait(bytes, deadline);
    out->done = true;
}

// Bodies: every reservation holds, from a budget of 1,000 bytes; the waits run on `io`.
struct Waits : ::testing::Test {
    boost::asio::io_context trims;
    boost::asio::io_context io;
    std::shared_ptr<MemoryBudget> budget = std::make_shared<MemoryBudget>(0, 1000, trims.get_executor());

    // `held`: what the claimant holds of the budget already while it waits.
    void start(Waiting& out, std::size_t bytes, MemoryBudget::Clock::duration patience = 60s,
               const MemoryBudget::Reservation* held = nullptr) {
        boost::asio::co_spawn(io, wait_for_room(budget, bytes, patience, held, &out), boost::asio::detached);
        turn();
    }
    // Runs what is ready on `io` (which stops whenever it runs out of work).
    void turn() {
        io.restart();
        io.poll();
    }
    void run_until_done(const Waiting& out) {
        io.restart();
        for (int i = 0; i < 50 && !out.done; ++i) io.run_one_for(100ms);
    }
};

TEST_F(Waits, WaitingClaimsAreAdmittedStrictlyInTheOrderTheyCame) {
    auto held = budget->admit(1000);
    ASSERT_TRUE(held);
    Waiting first, second, third;
    start(first, 600);
    start(second, 600);
    start(third, 400);
    EXPECT_FALSE(first.done || second.done || third.done) << "the budget is spent";

    held.reset();
    turn();
    EXPECT_TRUE(first.admitted());
    EXPECT_FALSE(second.done) << "600 more do not fit beside the first";
    EXPECT_FALSE(third.done) << "400 would fit, but a reservation that came before it waits";
    EXPECT_FALSE(budget->admit(100)) << "nor does a reservation that does not wait pass the waiting ones";
    EXPECT_EQ(budget->in_flight(), 600u);

    first.reservation.reset();
    turn();
    EXPECT_TRUE(second.admitted());
    EXPECT_TRUE(third.admitted());
    EXPECT_EQ(budget->in_flight(), 1000u);

    second.reservation.reset();
    third.reservation.reset();
    EXPECT_EQ(budget->in_flight(), 0u);
}

// A claimant that holds room is admitted at once past those that came after it
// and wait, never past one that came before it.
TEST_F(Waits, AClaimantThatHoldsRoomIsAdmittedAtOnceOnlyBeforeTheOnesAfterIt) {
    auto before = budget->admit(300);
    Waiting waiting;
    start(waiting, 800);
    auto after = budget->take(100);  // its ticket is after the waiting claimant's
    ASSERT_FALSE(waiting.done);

    EXPECT_TRUE(budget->admit(200, *before)) << "it came before the waiting claimant";
    EXPECT_FALSE(budget->admit(200, after)) << "it came after the waiting claimant";
    EXPECT_FALSE(budget->admit(200)) << "a new claimant comes after every one";
    EXPECT_FALSE(budget->admit(700, *before)) << "more than fits beside the reservations in flight";
    EXPECT_EQ(budget->in_flight(), 400u);
}

TEST_F(Waits, AClaimThatFindsNoRoomByItsDeadlineGetsNoneAndIsNotAdmittedLater) {
    auto held = budget->admit(800);
    ASSERT_TRUE(held);
    Waiting late, patient, small;
    start(late, 500, 50ms);
    start(patient, 500);
    start(small, 200);
    EXPECT_FALSE(small.done) << "a reservation that fits still waits behind the ones that came before it";

    run_until_done(late);
    ASSERT_TRUE(late.done);
    EXPECT_FALSE(late.reservation);
    EXPECT_FALSE(patient.done);
    EXPECT_FALSE(small.done);

    held.reset();
    turn();
    EXPECT_TRUE(patient.admitted());
    EXPECT_TRUE(small.admitted());
    EXPECT_EQ(budget->in_flight(), 700u) << "the reservation that gave up holds nothing";
}

// Two bodies that hold room and both wait for more could wait for each other
// until their time-outs: the first in line goes through beyond the budget, and it
// keeps its ticket when it waits again, so it alone grows on past the budget.
TEST_F(Waits, WhenOnlyWaitingClaimantsHoldRoomTheFirstInLineGoesOnAlone) {
    auto first_part = budget->admit(400);
    auto second_part = budget->admit(400);
    Waiting first, second;
    start(first, 400, 60s, &*first_part);
    EXPECT_FALSE(first.done) << "the second claimant holds room and does not wait: it may give it back";
    start(second, 400, 60s, &*second_part);
    EXPECT_TRUE(first.admitted()) << "every byte in flight is held by a waiting claimant";
    EXPECT_FALSE(second.done) << "one at a time beyond the budget";
    EXPECT_EQ(budget->in_flight(), 1200u);

    first_part->absorb(std::move(*first.reservation));
    Waiting again;
    start(again, 400, 60s, &*first_part);
    EXPECT_TRUE(again.admitted()) << "the first claimant waits again before the second, on its own ticket";
    EXPECT_FALSE(second.done);
    EXPECT_EQ(budget->in_flight(), 1600u);

    again.reservation.reset();
    first_part.reset();
    turn();
    EXPECT_TRUE(second.admitted());
    EXPECT_EQ(budget->in_flight(), 800u);
}

TEST_F(Waits, WhatMustNotWaitIsTakenAtOnceBesideTheWaitingClaims) {
    auto held = budget->admit(900);
    Waiting waiting;
    start(waiting, 500);
    auto taken = budget->take(300);
    EXPECT_EQ(budget->in_flight(), 1200u);
    EXPECT_FALSE(waiting.done);
    held.reset();
    taken = {};
    turn();
    EXPECT_TRUE(waiting.admitted());
}

TEST_F(Waits, AClaimAboveTheWholeBudgetGoesAloneOnceNothingIsInFlight) {
    auto held = budget->admit(10);
    Waiting huge;
    start(huge, 5000);
    EXPECT_FALSE(huge.done);
    held.reset();
    turn();
    EXPECT_TRUE(huge.admitted());
    EXPECT_EQ(budget->in_flight(), 5000u);
    EXPECT_FALSE(budget->admit(1));
}

// A reservation that grows holds room already: reservations waiting for room do not keep
// it from growing, and what it gives back lets them in.
TEST_F(Waits, AGrowingClaimGoesBeforeTheWaitingOnesAndWhatItGivesBackLetsThemIn) {
    auto growing = budget->admit(600);
    ASSERT_TRUE(growing);
    Waiting waiting;
    start(waiting, 600);
    ASSERT_FALSE(waiting.done);
    EXPECT_TRUE(budget->hold(*growing, 900));
    EXPECT_FALSE(waiting.done);
    EXPECT_TRUE(budget->hold(*growing, 400));
    run_until_done(waiting);
    EXPECT_TRUE(waiting.admitted());
    EXPECT_EQ(budget->in_flight(), 1000u);
}

TEST_F(Waits, AClaimGrowsByTheClaimsItAbsorbs) {
    auto reservation = budget->admit(300);
    ASSERT_TRUE(reservation);
    auto more = budget->admit(500);
    ASSERT_TRUE(more);
    reservation->absorb(std::move(*more));
    EXPECT_EQ(reservation->bytes(), 800u);
    more.reset();
    EXPECT_EQ(budget->in_flight(), 800u) << "the absorbed reservation gives nothing back of its own";
    reservation.reset();
    EXPECT_EQ(budget->in_flight(), 0u);
}

// Runs the trim executor until `budget` has handed memory back `times` times, for
// at most a few seconds.
void run_until_handed_back(boost::asio::io_context& trims, const MemoryBudget& budget, std::size_t times) {
    trims.restart();
    for (int i = 0; i < 200 && budget.hand_backs() < times; ++i) trims.run_one_for(50ms);
}

TEST_F(Waits, FreedMemoryIsHandedBackOnceAMebibyteOfClaimsWasGivenBackAndTheBudgetIsQuiet) {
    auto big = std::make_shared<MemoryBudget>(0, 4u << 20, trims.get_executor(), 20ms);
    for (int i = 0; i < 100; ++i) big->admit(1000);  // each given back at once
    EXPECT_EQ(trims.poll(), 0u) << "small reservations given back ask for no trim";
    big->admit(1u << 20);
    EXPECT_EQ(trims.poll(), 0u) << "handed back at once, not once the budget is quiet";
    run_until_handed_back(trims, *big, 1);
    EXPECT_EQ(big->hand_backs(), 1u);
}

// A hand-back holds up every thread that allocates meanwhile: under a steady
// stream of large reservations one is made only every so often, and one more once the
// stream ends.
TEST_F(Waits, UnderAStreamOfLargeClaimsMemoryIsHandedBackOnlyEverySoOften) {
    struct Case {
        std::chrono::milliseconds quiet, stream;
        std::size_t least, most;  // hand-backs during the stream
    };
    for (const auto c : {Case{1000ms, 300ms, 0, 0}, Case{100ms, 1000ms, 1, 11}}) {
        SCOPED_TRACE(c.quiet.count());
        auto big = std::make_shared<MemoryBudget>(0, 4u << 20, trims.get_executor(), c.quiet);
        const auto until = std::chrono::steady_clock::now() + c.stream;
        while (std::chrono::steady_clock::now() < until) {
            big->admit(2u << 20);  // given back at once
            trims.restart();
            trims.run_one_for(5ms);
        }
        const auto during = big->hand_backs();
        EXPECT_GE(during, c.least);
        EXPECT_LE(during, c.most);
        big->admit(2u << 20);  // the stream's last
        run_until_handed_back(trims, *big, during + 1);
        EXPECT_EQ(big->hand_backs(), during + 1);
    }
}

// An empty text of `room` bytes of capacity.
std::string text_of(std::size_t room) {
    std::string text;
    text.reserve(room);
    return text;
}

// Texts given back to a budget of 1 MiB, which keeps them for a minute unused.
struct KeptTexts : Waits {
    static constexpr std::size_t mib = 1u << 20;
    KeptTexts() { budget = std::make_shared<MemoryBudget>(0, mib, trims.get_executor(), std::chrono::minutes(1)); }
};

TEST_F(KeptTexts, ATextGivenBackWithItsClaimServesALaterHolder) {
    auto reservation = budget->admit(200'000);
    ASSERT_TRUE(reservation);
    auto text = text_of(264'000);
    const char* memory = text.data();
    text.append(1000, 'x');
    budget->keep(std::move(text), std::move(*reservation));
    EXPECT_EQ(budget->in_flight(), 0u);
    EXPECT_EQ(budget->spare(), 264'000u);
    EXPECT_EQ(trims.poll(), 0u) << "memory that is kept is not handed back";

    EXPECT_FALSE(budget->spare_text(270'000, 600'000)) << "smaller than needed";
    EXPECT_FALSE(budget->spare_text(100'000, 200'000)) << "larger than the holder may reserve";
    auto again = budget->spare_text(200'000, 300'000);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data(), memory);
    EXPECT_TRUE(again->empty());
    EXPECT_EQ(budget->spare(), 0u);

    budget->keep(text_of(10'000));
    EXPECT_EQ(budget->spare(), 0u) << "a small text is the allocator's to reuse";
}

TEST_F(KeptTexts, KeptTextsStayWithinTheBudgetBesideTheClaimsAndNeverInAClaimsWay) {
    auto held = budget->admit(600'000);
    ASSERT_TRUE(held);
    budget->keep(text_of(300'000));
    EXPECT_EQ(budget->spare(), 300'000u);
    budget->keep(text_of(300'000));
    EXPECT_EQ(budget->spare(), 300'000u) << "a text beyond the budget beside the reservations is freed";
    EXPECT_EQ(trims.poll(), 0u);

    // A reservation that fits beside the reservations is admitted; the kept text in its way is
    // freed off the claimant's thread.
    auto more = budget->admit(400'000);
    ASSERT_TRUE(more);
    EXPECT_EQ(budget->spare(), 0u);
    EXPECT_EQ(trims.poll(), 1u);
    more.reset();

    // A reservation waiting for room gets the room of a text given back with its reservation
    // before the text is kept.
    budget->keep(text_of(300'000));
    Waiting waiting;
    start(waiting, 700'000);
    EXPECT_FALSE(waiting.done);
    budget->keep(text_of(600'000), std::move(*held));
    run_until_done(waiting);
    EXPECT_TRUE(waiting.admitted());
    EXPECT_EQ(budget->in_flight(), 700'000u);
    EXPECT_LE(budget->in_flight() + budget->spare(), mib);
}

TEST_F(KeptTexts, KeptTextsAreFreedOnceNoneWasKeptOrTakenForAWhile) {
    auto soon = std::make_shared<MemoryBudget>(0, mib, trims.get_executor(), 20ms);
    soon->keep(text_of(300'000));
    soon->keep(text_of(200'000));
    auto taken = soon->spare_text(100'000, 250'000);
    ASSERT_TRUE(taken);
    EXPECT_EQ(soon->spare(), 300'000u);
    // The hand-back runs on the trim executor once the texts have been unused for
    // the hold.
    trims.restart();
    for (int i = 0; i < 50 && soon->spare() > 0; ++i) trims.run_one_for(1s);
    EXPECT_EQ(soon->spare(), 0u);
}

}  // namespace
}  // namespace quorvane::web
