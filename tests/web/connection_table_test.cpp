// The connection table at its cap: the connection that waits for its client and
// has been silent longest is cut for a newcomer; one that serves a request never
// is, and a newcomer finds no place when all serve.
#include "web/connection_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::web {
namespace {

using namespace std::chrono_literals;

struct Table : ::testing::Test {
    ConnectionTable::Clock::time_point now{};
    std::vector<std::string> cut;
    // Replies are judged over 10 s at 1,000 bytes a second.
    std::shared_ptr<ConnectionTable> table =
        std::make_shared<ConnectionTable>(3, [this] { return now; }, SlowReplies{10s, 1000});

    ConnectionTable::Handle enter(std::string name) {
        return table->enter([this, name] { cut.push_back(name); });
    }
    void later() { now += 1s; }
};

TEST_F(Table, TheConnectionSilentLongestIsCutForANewcomer) {
    auto a = enter("a");
    later();
    auto b = enter("b");
    later();
    auto c = enter("c");
    later();
    a->heard(1);  // a byte came: a is now the one heard from last
    later();

    auto d = enter("d");
    ASSERT_TRUE(d);
    EXPECT_EQ(cut, std::vector<std::string>{"b"});
    EXPECT_EQ(table->size(), 3u);
    EXPECT_FALSE(b->serving()) << "a cut connection runs no request";
}

TEST_F(Table, AConnectionServingARequestIsNeverCut) {
    auto a = enter("a");
    auto b = enter("b");
    auto c = enter("c");
    ASSERT_TRUE(a->serving());
    later();
    ASSERT_TRUE(b->serving());
    ASSERT_TRUE(c->serving());
    EXPECT_FALSE(enter("d")) << "every place is held by a connection that serves";
    EXPECT_TRUE(cut.empty());

    // Silence counts from when it waits again, not from its last byte.
    later();
    a->waiting();
    auto d = enter("d");
    ASSERT_TRUE(d);
    EXPECT_EQ(cut, std::vector<std::string>{"a"});
}

// Below the cap, for want of descriptors: the same choice as at the cap.
TEST_F(Table, RoomIsMadeBelowTheCapAsAtIt) {
    auto a = enter("a");
    later();
    auto b = enter("b");
    ASSERT_TRUE(a->serving());
    EXPECT_TRUE(table->make_room());
    EXPECT_EQ(cut, std::vector<std::string>{"b"});
    EXPECT_EQ(table->size(), 1u);
    EXPECT_FALSE(table->make_room()) << "a connection that serves is never cut";
    EXPECT_EQ(cut.size(), 1u);
}

TEST_F(Table, AConnectionThatEndsGivesItsPlaceBack) {
    auto a = enter("a");
    auto b = enter("b");
    auto c = enter("c");
    b.reset();
    EXPECT_EQ(table->size(), 2u);
    auto d = enter("d");
    EXPECT_TRUE(cut.empty());
    // A connection that was cut, and ends afterwards, gives back nothing twice.
    later();
    auto e = enter("e");
    EXPECT_EQ(cut, std::vector<std::string>{"a"});
    a.reset();
    EXPECT_EQ(table->size(), 3u);
}

// A place that writes a reply and whose client takes `per_second` bytes a second
// for `seconds`.
void takes(ConnectionTable::Place& place, std::size_t per_second, int seconds,
           ConnectionTable::Clock::time_point& now) {
    for (int i = 0; i < seconds; ++i) {
        now += 1s;
        place.wrote(per_second);
    }
}

TEST_F(Table, AReplyTakenTooSlowlyOverAWholeWindowMakesRoomTheSlowestFirst) {
    auto fast = enter("fast");
    auto slow = enter("slow");
    auto slower = enter("slower");
    for (auto* place : {&fast, &slow, &slower}) ASSERT_TRUE((*place)->serving() && (*place)->writing());
    // Not judged before a whole window has passed, however little was taken.
    now += 5s;
    EXPECT_FALSE(enter("early"));
    EXPECT_EQ(table->slow_replies(), 0u);

    for (int i = 0; i < 10; ++i) {
        now += 1s;
        fast->wrote(5000);
        slow->wrote(500);
        slower->wrote(100);
    }
    EXPECT_EQ(table->slow_replies(), 2u);
    auto d = enter("d");
    ASSERT_TRUE(d);
    EXPECT_EQ(cut, std::vector<std::string>{"slower"});
    EXPECT_FALSE(slower->writing()) << "a cut connection writes nothing more";

    // The newcomer has waited for less than a window: the slow reply goes first;
    // once it has waited longer, the newcomer does.
    now += 1s;
    auto e = enter("e");
    EXPECT_EQ(cut, (std::vector<std::string>{"slower", "slow"}));
    takes(*fast, 5000, 11, now);
    auto f = enter("f");
    EXPECT_EQ(cut, (std::vector<std::string>{"slower", "slow", "d"}));
    EXPECT_EQ(table->slow_replies(), 0u) << "a reply taken fast enough is never slow";
}

// The table judges by a clock read while a connection may be starting its reply
// on another thread, with a clock read a moment later.
TEST_F(Table, AReplyBegunAfterTheTimeTheTableJudgesByIsNotSlow) {
    auto a = enter("a");
    auto b = enter("b");
    auto c = enter("c");
    for (auto* place : {&a, &b, &c}) ASSERT_TRUE((*place)->serving());
    now += 1ms;
    ASSERT_TRUE(a->writing());
    now -= 1ms;
    EXPECT_EQ(table->slow_replies(), 0u);
    EXPECT_FALSE(enter("d")) << "a reply that has just begun is cut for a newcomer";
    EXPECT_TRUE(cut.empty());
}

TEST_F(Table, AReplyThatPicksUpAgainIsNoLongerSlow) {
    auto a = enter("a");
    auto b = enter("b");
    auto c = enter("c");
    for (auto* place : {&a, &b, &c}) ASSERT_TRUE((*place)->serving());
    ASSERT_TRUE(a->writing());
    takes(*a, 0, 12, now);
    EXPECT_EQ(table->slow_replies(), 1u);
    takes(*a, 20'000, 1, now);  // what one second brought counts for the whole window
    EXPECT_EQ(table->slow_replies(), 0u);
    EXPECT_FALSE(enter("d"));
    // A new reply on the same connection is judged afresh.
    a->waiting();
    ASSERT_TRUE(a->serving() && a->writing());
    takes(*a, 0, 5, now);
    EXPECT_EQ(table->slow_replies(), 0u);
}

}  // namespace
}  // namespace quorvane::web
