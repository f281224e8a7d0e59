// A long text's room, held from a budget as the text grows: what is written is
// held before it is written, a text the budget has no room for goes on in the
// budget's file or, without one, is dropped, and gives back what it held; every
// way out but a finished text gives back.
#include "common/text_room.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// A budget of `room` bytes that keeps what it was asked.
class CountingBudget final : public TextBudget {
public:
    explicit CountingBudget(std::size_t room) : room_(room) {}
    bool hold(std::size_t bytes) override {
        ++asked;
        if (bytes > room_) return false;
        held = bytes;
        most_held = std::max(most_held, bytes);
        return true;
    }
    std::size_t most() const override { return room_; }
    TextSpill* spill() override { return file; }

    TextSpill* file = nullptr;  // where the text goes on past the room
    std::size_t held = 0;
    std::size_t most_held = 0;
    std::size_t asked = 0;

private:
    std::size_t room_;
};

// A file that keeps what it is given, up to `bound` bytes.
class StringFile final : public TextSpill {
public:
    explicit StringFile(std::size_t bound = std::string::npos) : bound_(bound) {}
    bool write(std::string_view bytes) override {
        ++writes;
        if (text.size() + bytes.size() > bound_) return false;
        text.append(bytes);
        return true;
    }
    void end() override { ended = true; }

    std::string text;
    std::size_t writes = 0;
    bool ended = false;

private:
    std::size_t bound_;
};

constexpr std::string_view start = R"({"items":[)";
constexpr std::string_view tail = "]}";

// Items of `sizes` bytes each, the first 'a', the next 'b', ...
std::vector<std::string> items_of(const std::vector<std::size_t>& sizes) {
    std::vector<std::string> items;
    for (std::size_t i = 0; i < sizes.size(); ++i) items.emplace_back(sizes[i], static_cast<char>('a' + i % 26));
    return items;
}

std::string joined(const std::vector<std::string>& items) {
    std::string text(start);
    for (const auto& item : items) text += item;
    return text + std::string(tail);
}

// The text `text` finishes with; none when it is refused.
std::optional<std::string> finished(TextRoom& text) {
    auto whole = std::move(text).finish();
    if (!whole) return std::nullopt;
    return std::move(*whole).text();
}

TEST(TextRoom, TheTextIsItsItemsWhateverIsExpectedAndWhateverHoldsIt) {
    // Items that outgrow the average of the first ones, and a count that is too
    // low, too high or unknown: the room is made otherwise, never the text.
    std::vector<std::size_t> growing(100, 40);
    std::fill(growing.begin() + 60, growing.end(), 5000);
    const struct {
        const char* name;
        std::vector<std::size_t> sizes;
        std::size_t expected;
    } cases[] = {
        {"none", {}, 0},
        {"even, counted", std::vector<std::size_t>(1000, 100), 1000},
        {"even, unknown", std::vector<std::size_t>(1000, 100), 0},
        {"growing, counted", growing, 100},
        {"growing, too few expected", growing, 40},
        {"even, too many expected", std::vector<std::size_t>(50, 100), 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = items_of(c.sizes);
        CountingBudget budget(1 << 30);
        for (TextBudget* held : {static_cast<TextBudget*>(nullptr), static_cast<TextBudget*>(&budget)}) {
            TextRoom text{std::string(start), tail, c.expected, held};
            for (const auto& item : items) ASSERT_TRUE(text.add(item));
            EXPECT_EQ(text.items(), items.size());
            EXPECT_EQ(finished(text), joined(items));
        }
    }
}

TEST(TextRoom, WhatIsWrittenIsHeldBeforeItIsWrittenAndTheBudgetIsAskedSeldom) {
    CountingBudget budget(1 << 30);
    const auto items = items_of(std::vector<std::size_t>(2000, 100));
    TextRoom text{std::string(start), tail, items.size(), &budget};
    std::size_t written = start.size();
    for (const auto& item : items) {
        ASSERT_TRUE(text.add(item));
        written += item.size();
        // What it wrote and its tail, with at most a sixteenth held ahead.
        ASSERT_GE(budget.held, written + tail.size());
        ASSERT_LE(budget.held, written + tail.size() + (written + tail.size()) / 16 + 100);
    }
    EXPECT_LT(budget.asked, items.size() / 10);
    // While it moves into larger room, the text it leaves is held as well, and
    // never more.
    EXPECT_LE(budget.most_held, 2 * (written + tail.size()) + 100);
    const std::string whole = finished(text).value_or("refused");
    EXPECT_EQ(whole.size(), written + tail.size());
    EXPECT_GE(budget.held, whole.size()) << "the finished text goes on holding its size";
}

TEST(TextRoom, ATextTheBudgetHasNoRoomForIsDroppedAndGivesBackWhatItHeld) {
    CountingBudget budget(10'000);
    TextRoom text{std::string(start), tail, 1000, &budget};
    const std::string item(100, 'x');
    std::size_t added = 0;
    while (text.add(item)) ++added;
    EXPECT_GT(added, 50u);
    EXPECT_LT(added, 100u);
    EXPECT_LE(budget.most_held, 10'000u);
    EXPECT_EQ(budget.held, 0u);
    EXPECT_TRUE(text.dropped());
    EXPECT_FALSE(text.add("y")) << "a dropped text takes nothing more";
    EXPECT_FALSE(std::move(text).finish()) << "a dropped text is refused";
    EXPECT_EQ(budget.held, 0u);
}

// Past the budget's room the text goes on in its file: the file ends up with
// the very bytes the text would have had in memory, what was held is given
// back, and the file is written in steps, not item by item.
TEST(TextRoom, ATextPastItsRoomGoesOnInTheFileWholeAndHoldsNothing) {
    std::vector<std::size_t> sizes(5000, 90);
    sizes[4000] = 3 * TextRoom::file_step;  // one item larger than a step
    const auto items = items_of(sizes);
    CountingBudget budget(20'000);
    StringFile file;
    budget.file = &file;
    TextRoom text{std::string(start), tail, items.size(), &budget};
    for (const auto& item : items) ASSERT_TRUE(text.add(item));
    EXPECT_TRUE(text.spilled());
    EXPECT_EQ(budget.held, 0u) << "a spilled text holds nothing of the budget";
    auto whole = std::move(text).finish();
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->in_file());
    EXPECT_EQ(std::move(*whole).text(), "");
    EXPECT_TRUE(file.ended);
    EXPECT_TRUE(file.text == joined(items)) << "the file differs from the text built in memory";
    EXPECT_LT(file.writes, 20u);
    EXPECT_LE(budget.most_held, 20'000u);
}

// A file that refuses more drops the text like a budget without a file, its
// last bytes (the rest and the tail, written as it is finished) too: the text
// is refused, never finished short. An unfinished text never ends its file.
TEST(TextRoom, ATextItsFileRefusesIsDroppedAndItsFileNeverEnded) {
    const std::string item(100, 'x');
    const std::size_t whole = start.size() + 5000 * item.size() + tail.size();
    const struct {
        const char* name;
        std::size_t file_bound;
        bool finish;
        bool dropped;  // while its items are added
    } cases[] = {
        {"the file refuses the text's start", 100, true, true},
        {"the file refuses as it grows", 200'000, true, true},
        {"the file refuses the text's last byte", whole - 1, true, false},
        {"the file takes it, left unfinished", std::string::npos, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingBudget budget(10'000);
        StringFile file(c.file_bound);
        budget.file = &file;
        std::optional<TextRoom> text(std::in_place, std::string(start), tail, 1000, &budget);
        bool all_added = true;
        for (int i = 0; i < 5000 && all_added; ++i) all_added = text->add(item);
        EXPECT_EQ(!all_added, c.dropped);
        EXPECT_EQ(text->dropped(), c.dropped);
        EXPECT_EQ(budget.held, 0u);
        if (c.finish) {
            EXPECT_FALSE(std::move(*text).finish()) << "a text its file refused is finished";
        }
        text.reset();
        EXPECT_FALSE(file.ended);
        EXPECT_LE(file.text.size(), c.file_bound);
    }
}

TEST(TextRoom, EveryWayOutButAFinishedTextGivesBack) {
    const std::string item(100, 'x');
    const struct {
        const char* name;
        std::function<void(TextRoom&)> way_out;
        bool still_held;
    } cases[] = {
        {"left unfinished (an error, a throw)", [](TextRoom&) {}, false},
        {"moved, then left unfinished", [](TextRoom& text) { TextRoom moved = std::move(text); }, false},
        {"written over by another text", [](TextRoom& text) { text = TextRoom(); }, false},
        {"finished", [](TextRoom& text) { (void)std::move(text).finish(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingBudget budget(1 << 20);
        std::optional<TextRoom> text(std::in_place, std::string(start), tail, 10, &budget);
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(text->add(item));
        ASSERT_GT(budget.held, 10'000u);
        c.way_out(*text);
        text.reset();
        EXPECT_EQ(budget.held > 0, c.still_held);
    }
}

}  // namespace
}  // namespace quorvane
