// The connection table at its cap: the connection that waits for its client and
// has been silent longest is evicted for a newcomer; one that serves a request never
// is, nor one that has its request in hand, and a newcomer finds no slot when
// all serve. A connection that waits for a new request is evicted only once its
// grace has passed.
#include "web/connection_table.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::web {
namespace {

using namespace std::chrono_literals;

// A connection that arrives with the slot it takes: the server's take and attach.
ConnectionTable::Handle enter_into(ConnectionTable& table, std::function<void(ConnectionTable::Eviction)> evict,
                                   std::function<bool()> unread = {},
                                   ConnectionTable::Grace grace = ConnectionTable::Grace::kept) {
    auto taken = table.take(grace);
    if (taken.slot) taken.slot->attach(std::move(evict), std::move(unread));
    return taken.slot;
}

struct Table : ::testing::Test {
    ConnectionTable::Clock::time_point now{};
    std::vector<std::string> evicted;
    // How each connection evicted was to be closed, by name.
    std::map<std::string, ConnectionTable::Eviction> how;
    // Whether bytes wait unread in a connection's socket, by name.
    std::map<std::string, bool> unread;
    // What a connection does the first time the table asks after its socket, by
    // name: the table asks while it looks, so this runs between its look and its take.
    std::map<std::string, std::function<void()>> when_looked_at;
    // Replies are judged over 10 s at 1,000 bytes a second; no grace here, but
    // where a test makes a table of its own.
    std::shared_ptr<ConnectionTable> table = table_with(0s);

    std::shared_ptr<ConnectionTable> table_with(ConnectionTable::Clock::duration grace) {
        return std::make_shared<ConnectionTable>(3, [this] { return now; }, SlowReplies{10s, 1000}, grace);
    }
    // A new connection that has read nothing: it takes what its client sent.
    ConnectionTable::Handle arrive(std::string name, ConnectionTable::Grace grace = ConnectionTable::Grace::kept) {
        return enter_into(
            *table,
            [this, name](ConnectionTable::Eviction kind) {
                evicted.push_back(name);
                how[name] = kind;
            },
            [this, name] {
                if (auto moves = std::exchange(when_looked_at[name], {})) moves();
                return unread[name];
            },
            grace);
    }
    // A new connection that found nothing to read and waits for its client.
    ConnectionTable::Handle enter(std::string name) {
        auto slot = arrive(name);
        if (slot) slot->waiting();
        return slot;
    }
    void later() { now += 1s; }
    void expect_room_after_grace(ConnectionTable::Clock::time_point at) {
        const auto room = table->room_for_newcomer();
        EXPECT_EQ(room.kind, ConnectionTable::Room::Kind::after_grace);
        EXPECT_EQ(room.at, at);
    }
};

TEST_F(Table, TheConnectionSilentLongestIsCutForANewcomer) {
    auto a = enter("a");
    later();
    auto b = enter("b");
    later();
    auto c = enter("c");
    later();
    a->received(1);  // a byte came: a is now the one heard from last
    later();

    auto d = enter("d");
    ASSERT_TRUE(d);
    EXPECT_EQ(evicted, std::vector<std::string>{"b"});
    EXPECT_EQ(table->size(), 3u);
    EXPECT_FALSE(b->serving()) << "an evicted connection runs no request";
}

TEST_F(Table, AConnectionServingARequestIsNeverCut) {
    auto a = enter("a");
    auto b = enter("b");
    auto c = enter("c");
    ASSERT_TRUE(a->serving());
    later();
    ASSERT_TRUE(b->serving());
    ASSERT_TRUE(c->serving());
    EXPECT_FALSE(enter("d")) << "every slot is held by a connection that serves";
    EXPECT_TRUE(evicted.empty());

    // Silence counts from when it waits again, not from its last byte.
    later();
    a->waiting();
    auto d = enter("d");
    ASSERT_TRUE(d);
    EXPECT_EQ(evicted, std::vector<std::string>{"a"});
}

// Below the cap, for want of descriptors: the same choice as at the cap.
TEST_F(Table, RoomIsMadeBelowTheCapAsAtIt) {
    auto a = enter("a");
    later();
    auto b = enter("b");
    ASSERT_TRUE(a->serving());
    EXPECT_TRUE(table->make_room());
    EXPECT_EQ(evicted, std::vector<std::string>{"b"});
    EXPECT_EQ(table->size(), 1u);
    EXPECT_FALSE(table->make_room()) << "a connection that serves is never evicted";
    EXPECT_EQ(evicted.size(), 1u);
}

TEST_F(Table, AConnectionThatEndsGivesItsPlaceBack) {
    auto a = enter("a");
    auto b = enter("b");
    auto c = enter("c");
    b.reset();
    EXPECT_EQ(table->size(), 2u);
    auto d = enter("d");
    EXPECT_TRUE(evicted.empty());
    // A connection that was evicted, and ends afterwards, gives back nothing twice.
    later();
    auto e = enter("e");
    EXPECT_EQ(evicted, std::vector<std::string>{"a"});
    a.reset();
    EXPECT_EQ(table->size(), 3u);
}

// A connection that waits for its client decides on its own strand how it closes,
// since a request may reach it meanwhile; one closed for a descriptor, or for a
// reply taken too slowly, is closed at once.
TEST_F(Table, AWaitingConnectionCutForANewcomerClosesInStagesOthersAtOnce) {
    using Eviction = ConnectionTable::Eviction;
    auto a = enter("a");
    later();
    auto b = enter("b");
    later();
    auto c = enter("c");
    ASSERT_TRUE(c->serving() && c->writing());
    EXPECT_FALSE(a->evicted());
    auto d = enter("d");
    ASSERT_TRUE(d);
    EXPECT_EQ(how, (std::map<std::string, Eviction>{{"a", Eviction::in_stages}}));
    EXPECT_TRUE(a->evicted());
    EXPECT_FALSE(a->waiting()) << "a connection evicted has nothing to wait for";
    EXPECT_TRUE(table->make_room());
    EXPECT_EQ(how, (std::map<std::string, Eviction>{{"a", Eviction::in_stages}, {"b", Eviction::at_once}}));
    auto e = enter("e");
    ASSERT_TRUE(e);
    for (int i = 0; i < 11; ++i) {
        now += 1s;
        c->wrote(10);
        d->received(1);
        e->received(1);
    }
    auto f = enter("f");
    ASSERT_TRUE(f);
    EXPECT_EQ(how, (std::map<std::string, Eviction>{{"a", Eviction::in_stages}, {"b", Eviction::at_once}, {"c", Eviction::at_once}}));
    EXPECT_FALSE(d->evicted());
}

// The connection silent longest is the one whose client is due to send: it may
// move on while the table looks at it, and the next one too, in a burst. The
// table looks again as long as such connections come first, rather than refuse
// the newcomer.
TEST_F(Table, ANewcomerIsLetInThoughConnectionsMoveOnAsTheyAreChosen) {
    auto six = std::make_shared<ConnectionTable>(6, [this] { return now; });
    std::vector<ConnectionTable::Handle> slots(6);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const bool moves = i < 5;  // the sixth stays put
        bool moved = false;
        slots[i] = enter_into(*six, [&names, i](ConnectionTable::Eviction) { names.push_back(std::to_string(i)); },
                               [&slots, i, moves, moved]() mutable {
                                   // Its next request arrives as it is looked at.
                                   if (moves && !std::exchange(moved, true)) {
                                       slots[i]->reading();
                                       slots[i]->waiting();
                                   }
                                   return false;
                               });
        slots[i]->waiting();
        later();
    }
    EXPECT_TRUE(enter_into(*six, [](ConnectionTable::Eviction) {}));
    EXPECT_EQ(names, std::vector<std::string>{"5"});
}

// Connections evicted that linger after their FIN hold descriptors beside
// the slots: at most as many as there are slots, the one lingering longest
// closed first.
TEST_F(Table, AtMostTheCapLingerAfterACutTheLongestClosedAtOnce) {
    auto two = std::make_shared<ConnectionTable>(2, [this] { return now; });
    std::vector<std::string> closed;
    auto linger = [&](std::string name) { return two->linger([&closed, name] { closed.push_back(name); }); };
    auto a = linger("a");
    auto b = linger("b");
    EXPECT_EQ(two->lingering(), 2u);
    EXPECT_TRUE(closed.empty());
    auto c = linger("c");
    EXPECT_EQ(closed, std::vector<std::string>{"a"});
    EXPECT_EQ(two->lingering(), 2u);
    b.reset();
    a.reset();  // closed at once before: it ends nothing twice
    EXPECT_EQ(two->lingering(), 1u);
    auto d = linger("d");
    EXPECT_EQ(closed, std::vector<std::string>{"a"});
    EXPECT_EQ(two->size(), 0u) << "lingering takes no slot";
}

// A slot that writes a reply and whose client takes `per_second` bytes a second
// for `seconds`.
void takes(ConnectionTable::Slot& slot, std::size_t per_second, int seconds,
           ConnectionTable::Clock::time_point& now) {
    for (int i = 0; i < seconds; ++i) {
        now += 1s;
        slot.wrote(per_second);
    }
}

TEST_F(Table, AReplyTakenTooSlowlyOverAWholeWindowMakesRoomTheSlowestFirst) {
    auto fast = enter("fast");
    auto slow = enter("slow");
    auto slower = enter("slower");
    for (auto* slot : {&fast, &slow, &slower}) ASSERT_TRUE((*slot)->serving() && (*slot)->writing());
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
    EXPECT_EQ(evicted, std::vector<std::string>{"slower"});
    EXPECT_FALSE(slower->writing()) << "an evicted connection writes nothing more";

    // The newcomer has waited for less than a window: the slow reply goes first;
    // once it has waited longer, the newcomer does.
    now += 1s;
    auto e = enter("e");
    EXPECT_EQ(evicted, (std::vector<std::string>{"slower", "slow"}));
    takes(*fast, 5000, 11, now);
    auto f = enter("f");
    EXPECT_EQ(evicted, (std::vector<std::string>{"slower", "slow", "d"}));
    EXPECT_EQ(table->slow_replies(), 0u) << "a reply taken fast enough is never slow";
}

// The table judges by a clock read while a connection may be starting its reply
// on another thread, with a clock read a moment later.
TEST_F(Table, AReplyBegunAfterTheTimeTheTableJudgesByIsNotSlow) {
    auto a = enter("a");
    auto b = enter("b");
    auto c = enter("c");
    for (auto* slot : {&a, &b, &c}) ASSERT_TRUE((*slot)->serving());
    now += 1ms;
    ASSERT_TRUE(a->writing());
    now -= 1ms;
    EXPECT_EQ(table->slow_replies(), 0u);
    EXPECT_FALSE(enter("d")) << "a reply that has just begun is evicted for a newcomer";
    EXPECT_TRUE(evicted.empty());
}

TEST_F(Table, AReplyThatPicksUpAgainIsNoLongerSlow) {
    auto a = enter("a");
    auto b = enter("b");
    auto c = enter("c");
    for (auto* slot : {&a, &b, &c}) ASSERT_TRUE((*slot)->serving());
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

// A connection that takes what its client sent, or whose socket holds bytes it
// has not read yet, has its request in hand: the one silent longest of the
// others is evicted.
TEST_F(Table, AConnectionWithItsRequestInHandIsNeverCut) {
    auto fresh = arrive("fresh");  // accepted, not yet read
    auto sent = enter("sent");     // waits, and its request has just arrived
    unread["sent"] = true;
    later();
    auto heard = enter("heard");  // waited, and is reading what came
    heard->reading();
    EXPECT_FALSE(arrive("newcomer")) << "each has its request in hand";
    EXPECT_TRUE(evicted.empty());

    unread["sent"] = false;  // it waits again with nothing to read
    auto newcomer = arrive("newcomer");
    ASSERT_TRUE(newcomer);
    EXPECT_EQ(evicted, std::vector<std::string>{"sent"});
}

// Silence counts from when a connection waits; a connection that waits for a new
// request is given its grace from then on, one in the middle of a request none.
TEST_F(Table, AConnectionWaitingForANewRequestIsCutOnlyOnceItsGraceHasPassed) {
    table = table_with(2s);
    auto first = enter("first");  // no byte yet
    later();
    auto midway = enter("midway");
    midway->received(10);  // half a head, then silence
    midway->waiting();
    auto idle = enter("idle");
    ASSERT_TRUE(idle->serving() && idle->writing());
    now += 500ms;

    EXPECT_FALSE(arrive("early")) << "first is silent longest and within its grace; none younger goes instead";
    expect_room_after_grace(ConnectionTable::Clock::time_point(2s));
    now += 500ms;
    auto second = arrive("second");
    ASSERT_TRUE(second);
    EXPECT_EQ(evicted, std::vector<std::string>{"first"});
    second->waiting();

    // Half a head has no grace; a keep-alive connection is given one again.
    now += 100ms;
    idle->next_request();
    idle->waiting();
    auto third = arrive("third");
    ASSERT_TRUE(third);
    EXPECT_EQ(evicted, (std::vector<std::string>{"first", "midway"}));
    third->waiting();
    EXPECT_FALSE(arrive("fourth"));
    expect_room_after_grace(ConnectionTable::Clock::time_point(4s));  // second's, from when it waited

    // Waived, the one silent longest goes whatever its grace.
    auto waived = arrive("waived", ConnectionTable::Grace::waived);
    ASSERT_TRUE(waived);
    EXPECT_EQ(evicted, (std::vector<std::string>{"first", "midway", "second"}));
}

// The look and the take are one: a connection whose request begins after a
// newcomer's look (the one silent longest is the one about to send) is never
// evicted for it, and the newcomer is not refused for it either: the next one
// silent longest is within its grace, so the newcomer waits on, and gets the
// slot once that grace ends. A slot taken before its connection is there is
// never evicted until it is.
TEST_F(Table, ARequestBegunBetweenTheLookAndTheTakeLeavesTheNewcomerWaitingNotRefused) {
    table = table_with(1s);
    auto sender = enter("sender");
    now += 100ms;
    auto quiet = enter("quiet");
    now += 100ms;
    auto busy = enter("busy");
    ASSERT_TRUE(busy->serving());
    now += 300ms;
    expect_room_after_grace(ConnectionTable::Clock::time_point(1s));  // the sender's grace

    // Its client's next request arrives: read, then received.
    sender->reading();
    sender->received(40);
    auto taken = table->take();
    EXPECT_FALSE(taken.slot) << "the quiet one is within its grace";
    EXPECT_EQ(taken.room.kind, ConnectionTable::Room::Kind::after_grace) << "the newcomer would be refused";
    EXPECT_EQ(taken.room.at, ConnectionTable::Clock::time_point(1100ms));
    // The look now finds what the take found.
    const auto room = table->room_for_newcomer();
    EXPECT_EQ(room.kind, taken.room.kind);
    EXPECT_EQ(room.at, taken.room.at);

    now = ConnectionTable::Clock::time_point(1100ms);
    taken = table->take();
    ASSERT_TRUE(taken.slot);
    EXPECT_EQ(taken.room.kind, ConnectionTable::Room::Kind::eviction);
    EXPECT_EQ(evicted, std::vector<std::string>{"quiet"});
    EXPECT_FALSE(sender->evicted());

    // The taken slot, its connection not there yet, is never the one evicted.
    now += 5s;
    auto next = table->take(ConnectionTable::Grace::waived);
    EXPECT_FALSE(next.slot) << "only a slot that reads, one that serves and one not yet attached";
    EXPECT_EQ(next.room.kind, ConnectionTable::Room::Kind::none);
    taken.slot->attach([this](ConnectionTable::Eviction) { evicted.push_back("newcomer"); }, [] { return false; });
    taken.slot->waiting();
    EXPECT_TRUE(table->take(ConnectionTable::Grace::waived).slot);
    EXPECT_EQ(evicted, (std::vector<std::string>{"quiet", "newcomer"}));
}

// The connection silent longest is the one whose client is due to send: its
// request may begin while a newcomer's take looks at it, after the table has read
// what it does and before it evicts it. It is never evicted then, and the newcomer
// gets what the other connections give (at the latest on the look the listener
// takes again when told they moved on): a slot, a wait for a grace to end, or,
// when every other connection holds a request, none (it is refused).
TEST_F(Table, ARequestBegunWhileTheTakeLooksIsNeverCutAndTheNewcomerGetsWhatTheOthersGive) {
    using Kind = ConnectionTable::Room::Kind;
    using Grace = ConnectionTable::Grace;
    using Time = ConnectionTable::Clock::time_point;
    struct Case {
        const char* name;
        ConnectionTable::Clock::duration comes;  // when the newcomer comes
        bool quiet_serves;                       // the only other connection that could make room runs a request
        Grace grace;
        Kind found;
        std::vector<std::string> evicted;  // none: no slot for the newcomer
    };
    const Case cases[] = {
        {"within every grace", 500ms, false, Grace::kept, Kind::after_grace, {}},
        {"within every grace, the graces waived", 500ms, false, Grace::waived, Kind::after_grace, {"quiet"}},
        {"past every grace", 1500ms, false, Grace::kept, Kind::eviction, {"quiet"}},
        {"within its grace, the others busy", 500ms, true, Grace::kept, Kind::none, {}},
        {"past its grace, the others busy", 1500ms, true, Grace::kept, Kind::none, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        now = {};
        evicted.clear();
        when_looked_at.clear();
        table = table_with(1s);
        auto sender = enter("sender");
        now += 100ms;
        auto quiet = enter("quiet");
        if (c.quiet_serves) {
            ASSERT_TRUE(quiet->serving());
        }
        now += 100ms;
        auto busy = enter("busy");
        ASSERT_TRUE(busy->serving());
        now = Time(c.comes);
        // Its client's next request arrives as the table asks after its socket.
        when_looked_at["sender"] = [&sender] {
            sender->reading();
            sender->received(40);
        };

        auto taken = table->take(c.grace);
        EXPECT_FALSE(when_looked_at["sender"]) << "the take never looked at the sender";
        // Told that connections moved on while they were looked at, the listener looks again.
        if (!taken.slot && taken.room.kind == Kind::eviction) taken = table->take(c.grace);
        EXPECT_FALSE(sender->evicted()) << "evicted with its request begun";
        EXPECT_EQ(evicted, c.evicted);
        EXPECT_EQ(taken.slot != nullptr, !c.evicted.empty());
        EXPECT_EQ(taken.room.kind, c.found);
        if (!taken.slot && c.found == Kind::after_grace) {
            EXPECT_EQ(taken.room.at, Time(1100ms)) << "the quiet one's grace";
        }
    }
}

}  // namespace
}  // namespace quorvane::web
