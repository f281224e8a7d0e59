// A claim made from an estimate before a reply is built is settled to the size
// the reply turned out to have, and that size is what later claims must fit beside.
#include "web/reply_budget.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

namespace quorvane::web {
namespace {

struct Budget : ::testing::Test {
    boost::asio::io_context trims;
    // Replies of 100 bytes or more claim from 1,000 bytes.
    std::shared_ptr<ReplyBudget> budget = std::make_shared<ReplyBudget>(100, 1000, trims.get_executor());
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

}  // namespace
}  // namespace quorvane::web
