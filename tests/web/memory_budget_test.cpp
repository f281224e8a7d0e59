// Claims on a shared memory budget: settled to the size really taken, admitted at
// once or waiting for room strictly in the order they came until a deadline, the
// first in line let through when only waiting claimants hold room, and the freed
// memory handed back to the system once enough of it was given back.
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
    // Replies of 100 bytes or more claim from 1,000 bytes.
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

// One claim waiting on its own coroutine; `done` once the wait is over.
struct Waiting {
    std::optional<MemoryBudget::Claim> claim;
    bool done = false;
    bool admitted() const { return done && claim.has_value(); }
};

boost::asio::awaitable<void> wait_for_room(std::shared_ptr<MemoryBudget> budget, std::size_t bytes,
                                           MemoryBudget::Clock::duration patience, const MemoryBudget::Claim* held,
                                           Waiting* out) {
    const auto deadline = MemoryBudget::Clock::now() + patience;
    // (GCC 12 miscompiles co_await inside a conditional expression.)
    if (held)
        out->claim = co_await budget->wait(bytes, deadline, *held);
    else
        out->claim = co_await budget->wait(bytes, deadline);
    out->done = true;
}

// Bodies: every claim holds, from a budget of 1,000 bytes; the waits run on `io`.
struct Waits : ::testing::Test {
    boost::asio::io_context trims;
    boost::asio::io_context io;
    std::shared_ptr<MemoryBudget> budget = std::make_shared<MemoryBudget>(0, 1000, trims.get_executor());

    // `held`: what the claimant holds of the budget already while it waits.
    void start(Waiting& out, std::size_t bytes, MemoryBudget::Clock::duration patience = 60s,
               const MemoryBudget::Claim* held = nullptr) {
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
    EXPECT_FALSE(third.done) << "400 would fit, but a claim that came before it waits";
    EXPECT_FALSE(budget->admit(100)) << "nor does a claim that does not wait pass the waiting ones";
    EXPECT_EQ(budget->in_flight(), 600u);

    first.claim.reset();
    turn();
    EXPECT_TRUE(second.admitted());
    EXPECT_TRUE(third.admitted());
    EXPECT_EQ(budget->in_flight(), 1000u);

    second.claim.reset();
    third.claim.reset();
    EXPECT_EQ(budget->in_flight(), 0u);
}

TEST_F(Waits, AClaimThatFindsNoRoomByItsDeadlineGetsNoneAndIsNotAdmittedLater) {
    auto held = budget->admit(800);
    ASSERT_TRUE(held);
    Waiting late, patient, small;
    start(late, 500, 50ms);
    start(patient, 500);
    start(small, 200);
    EXPECT_FALSE(small.done) << "a claim that fits still waits behind the ones that came before it";

    run_until_done(late);
    ASSERT_TRUE(late.done);
    EXPECT_FALSE(late.claim);
    EXPECT_FALSE(patient.done);
    EXPECT_FALSE(small.done);

    held.reset();
    turn();
    EXPECT_TRUE(patient.admitted());
    EXPECT_TRUE(small.admitted());
    EXPECT_EQ(budget->in_flight(), 700u) << "the claim that gave up holds nothing";
}

// Two bodies that hold room and both wait for more could wait for each other
// until their time-outs: the first in line goes through beyond the budget, and it
// keeps its place when it waits again, so it alone grows on past the budget.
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

    first_part->absorb(std::move(*first.claim));
    Waiting again;
    start(again, 400, 60s, &*first_part);
    EXPECT_TRUE(again.admitted()) << "the first claimant waits again before the second, in its own place";
    EXPECT_FALSE(second.done);
    EXPECT_EQ(budget->in_flight(), 1600u);

    again.claim.reset();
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

TEST_F(Waits, AClaimGrowsByTheClaimsItAbsorbs) {
    auto claim = budget->admit(300);
    ASSERT_TRUE(claim);
    auto more = budget->admit(500);
    ASSERT_TRUE(more);
    claim->absorb(std::move(*more));
    EXPECT_EQ(claim->bytes(), 800u);
    more.reset();
    EXPECT_EQ(budget->in_flight(), 800u) << "the absorbed claim gives nothing back of its own";
    claim.reset();
    EXPECT_EQ(budget->in_flight(), 0u);
}

TEST_F(Waits, FreedMemoryIsHandedBackOnceAMebibyteOfClaimsWasGivenBack) {
    auto big = std::make_shared<MemoryBudget>(0, 4u << 20, trims.get_executor());
    for (int i = 0; i < 100; ++i) big->admit(1000);  // each given back at once
    EXPECT_EQ(trims.poll(), 0u) << "small claims given back ask for no trim";
    big->admit(1u << 20);
    trims.restart();
    EXPECT_EQ(trims.poll(), 1u);
}

}  // namespace
}  // namespace quorvane::web
