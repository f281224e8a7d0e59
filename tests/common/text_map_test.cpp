// The flat text map against std::map: what goes in is found with its value
// through every growth, what did not go in is not, and a key given twice is one
// entry.
#include "common/text_map.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quorvane {
namespace {

TEST(TextMap, FindsWhatAMapOfTheSameEntriesFindsThroughEveryGrowth) {
    TextMap<long> map;
    std::map<std::string, long> expected;
    // Ids as the documents have them, short keys that are prefixes of each other,
    // the empty key, and each one added to more than once.
    std::vector<std::string> keys{"", "a", "ab", "abc", "b"};
    for (int i = 0; i < 5000; ++i) keys.push_back(fmt::format("{:032x}", 0x9e3779b97f4a7c15ULL * (i + 1)));
    for (std::size_t round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (round > 0 && i % 3 != round) continue;
            map[keys[i]] += static_cast<long>(i + round);
            expected[keys[i]] += static_cast<long>(i + round);
        }
    ASSERT_EQ(map.size(), expected.size());
    for (const auto& [key, value] : expected) {
        const long* found = map.find(key);
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(*found, value) << key;
    }
    for (const auto* absent : {"abcd", "c", " a", "00000000000000000000000000000000"})
        EXPECT_EQ(map.find(absent), nullptr) << absent;
    std::map<std::string, long> listed;
    map.for_each([&](std::string_view key, long value) { listed.emplace(key, value); });
    EXPECT_EQ(listed, expected);
}

TEST(TextMap, AnEmptyMapFindsNothing) {
    const TextMap<int> map;
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(""), nullptr);
    EXPECT_EQ(map.find("a"), nullptr);
    const TextMap<int> listed{{"x", 1}, {"y", 2}, {"x", 3}};
    EXPECT_EQ(listed.size(), 2u);
    EXPECT_EQ(*listed.find("x"), 3);
}

}  // namespace
}  // namespace quorvane
