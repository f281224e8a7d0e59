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
    std::shared_ptr<ConnectionTable> table =
        std::make_shared<ConnectionTable>(3, [this] { return now; });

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
    a->heard();  // a byte came: a is now the one heard from last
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

}  // namespace
}  // namespace quorvane::web
