/*
 * Checks the random identifiers and the hex conversion they are written in. Random output cannot
 * be compared with fixed values, so the UUID tests match many samples against a pattern and look
 * for repeats, while the hex tests use fixed bytes and then a round trip.
 */
#include "common/ids.hpp"
#include "common/random.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace quorvane {
namespace {

TEST(Uuid, HexFormIsVersion4InLowerCaseWithoutHyphens) {
    // The version digit 4 is the 13th and the variant digit, one of 8, 9, a or b, the 17th:
    // 12+1+3+1+15 makes 32 digits.
    const std::regex form("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
    for (int i = 0; i < 100; ++i) {
        const auto id = new_uuid_hex();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
    }
}

TEST(Uuid, HyphenatedFormIs8_4_4_4_12) {
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (int i = 0; i < 100; ++i) {
        const auto id = new_uuid_hyphenated();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
    }
}

TEST(Uuid, IdsDoNotRepeat) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(seen.insert(new_uuid_hex()).second);
}

TEST(RandomBytes, GivesTheRequestedLengthAndFreshBytes) {
    EXPECT_TRUE(random_bytes(0).empty());
    const auto a = random_bytes(32), b = random_bytes(32);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_NE(a, std::vector<std::uint8_t>(32, 0));
}

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
    const std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(to_hex(bytes), "000fa5ff");
    EXPECT_EQ(from_hex("000fa5ff"), bytes);
    EXPECT_EQ(from_hex("000FA5Ff"), bytes);
    EXPECT_EQ(from_hex(""), std::vector<std::uint8_t>{});
    EXPECT_EQ(to_hex({}), "");
}

TEST(Hex, RejectsOddLengthAndNonHexDigits) {
    // "abc", " 12" and "12 " already fail by their odd length; the others have an even length and
    // fail by a character.
    for (const char* text : {"abc", "0g", "zz", "0x12", " 12", "12 ", "1-"})
        EXPECT_FALSE(from_hex(text).has_value()) << text;
}

TEST(Hex, RoundTripsRandomBytes) {
    const auto bytes = random_bytes(64);
    EXPECT_EQ(from_hex(to_hex(bytes)), bytes);
}

}  // namespace
}  // namespace quorvane
