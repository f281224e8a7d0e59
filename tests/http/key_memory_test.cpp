/*
 * Checks a bounded memory that finds a key's holder by the whole key text. A check reads the epoch
 * first, does its work and then remembers under that epoch; a forget in between makes the remember
 * return false. A recall makes a text the most recently used, and when the memory is full the text
 * used longest ago goes. Forgetting works by holder id, across all texts of that id.
 */
#include "http/key_memory.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::http {
namespace {

KeyHolder holder(const std::string& id) { return {id, "company-of-" + id}; }

// The ids of `texts` that the memory recalls, in order ("-" for none).
std::string recalled(KeyMemory& memory, const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& text : texts) {
        const auto found = memory.recall(text);
        out += (out.empty() ? "" : " ") + (found ? found->id : std::string("-"));
    }
    return out;
}

TEST(KeyMemory, RecallsWhatWasRememberedByTheWholeText) {
    KeyMemory memory{4};
    EXPECT_FALSE(memory.recall("zdw_k1_secret"));
    EXPECT_TRUE(memory.remember("zdw_k1_secret", holder("k1"), memory.epoch()));
    EXPECT_EQ(memory.recall("zdw_k1_secret"), holder("k1"));
    // Near misses: another case in the last letter, a trailing blank and a mere prefix all find
    // nothing.
    EXPECT_EQ(recalled(memory, {"zdw_k1_secreT", "zdw_k1_secret ", "zdw_k1_", ""}), "- - - -");
    EXPECT_TRUE(memory.remember("zdw_k1_secret", holder("k1"), memory.epoch())) << "again: still one entry";
    EXPECT_EQ(memory.size(), 1u);
}

TEST(KeyMemory, WhenFullForgetsTheTextUsedLongestAgo) {
    KeyMemory memory{3};
    for (const auto* id : {"a", "b", "c"}) memory.remember(std::string("text-") + id, holder(id), memory.epoch());
    ASSERT_TRUE(memory.recall("text-a"));  // used last: a, then c, then b
    memory.remember("text-d", holder("d"), memory.epoch());
    EXPECT_EQ(memory.size(), 3u);
    // The recalls here also count as use: c, a and d are touched in this order, which leaves c the
    // oldest for the next step.
    EXPECT_EQ(recalled(memory, {"text-b", "text-c", "text-a", "text-d"}), "- c a d");
    memory.remember("text-e", holder("e"), memory.epoch());  // c was recalled longest ago
    EXPECT_EQ(recalled(memory, {"text-c", "text-a", "text-d", "text-e"}), "- a d e");
}

TEST(KeyMemory, ForgetDropsEveryTextOfTheIdAndOnlyThose) {
    KeyMemory memory{8};
    memory.remember("text-1", holder("k"), memory.epoch());
    memory.remember("text-2", holder("k"), memory.epoch());
    memory.remember("text-3", holder("other"), memory.epoch());
    memory.forget("k");
    EXPECT_EQ(recalled(memory, {"text-1", "text-2", "text-3"}), "- - other");
    memory.forget("nobody");
    EXPECT_EQ(memory.size(), 1u);
}

// A check that read the key's row before a revoke finishes after it: what it
// found must not come back into the memory.
TEST(KeyMemory, ACheckThatStartedBeforeAForgetIsNotRemembered) {
    KeyMemory memory{8};
    // Taken before the forget, as by a check still running. The forget moves the epoch on even
    // though nothing was held for k.
    const auto started = memory.epoch();
    memory.forget("k");
    EXPECT_FALSE(memory.remember("text-k", holder("k"), started));
    EXPECT_FALSE(memory.recall("text-k"));
    EXPECT_TRUE(memory.remember("text-k", holder("k"), memory.epoch())) << "a check that started after it";
}

TEST(KeyMemory, RefusesABoundOfNothing) { EXPECT_THROW(KeyMemory{0}, std::invalid_argument); }

TEST(KeyMemory, HoldsItsBoundUnderThreadsRememberingAndForgetting) {
    constexpr int threads = 4;
    constexpr int texts = 500;
    KeyMemory memory{64};
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&memory, t] {
            for (int i = 0; i < texts; ++i) {
                const std::string id = std::to_string(t) + "-" + std::to_string(i % 50);
                // The result is not checked: a forget by another thread between epoch() and the
                // store may refuse it.
                memory.remember("text-" + id + "-" + std::to_string(i), holder(id), memory.epoch());
                memory.recall("text-" + id);
                if (i % 25 == 0) memory.forget(id);
                memory.count_hash_run();
            }
        });
    // Destroying a jthread joins it, so the size and the count are read after the last worker is
    // done: 4 times 500 is 2,000 runs, with no increment lost.
    workers.clear();
    EXPECT_LE(memory.size(), 64u);
    EXPECT_EQ(memory.hash_runs(), static_cast<std::uint64_t>(threads * texts));
}

}  // namespace
}  // namespace quorvane::http
