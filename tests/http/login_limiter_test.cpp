#include "http/login_limiter.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

namespace quorvane::http {
namespace {

using namespace std::chrono_literals;

// Checks `name` `times` times and counts the answers that were true.
int allowed(LoginLimiter& limiter, std::string_view name, int times) {
    int passed = 0;
    for (int i = 0; i < times; ++i) passed += limiter.check_login_attempt(name) ? 1 : 0;
    return passed;
}

// A limiter of 5 attempts per 900 s for up to 1,000 names, on a clock the test
// moves by hand.
class LoginLimiterTest : public ::testing::Test {
protected:
    LoginLimiter::Instant now_{};
    LoginLimiter limiter_{5, 900s, 1000, [this] { return now_; }};

    int allowed(std::string_view name, int times) { return quorvane::http::allowed(limiter_, name, times); }
};

TEST_F(LoginLimiterTest, FiveAttemptsPassTheSixthIsRefused) {
    EXPECT_EQ(allowed("admin", 5), 5);
    EXPECT_FALSE(limiter_.check_login_attempt("admin"));
}

TEST_F(LoginLimiterTest, RefusalsDoNotProlongTheBlockAndAttemptsAgeOutOneByOne) {
    EXPECT_TRUE(limiter_.check_login_attempt("admin"));  // t = 0
    now_ += 100s;
    EXPECT_EQ(allowed("admin", 4), 4);  // t = 100
    now_ += 700s;
    EXPECT_EQ(allowed("admin", 3), 0);  // t = 800, refused and not recorded
    now_ += 99s;
    EXPECT_FALSE(limiter_.check_login_attempt("admin")) << "899 s after the first attempt it still counts";
    now_ += 1s;
    EXPECT_TRUE(limiter_.check_login_attempt("admin")) << "exactly 900 s old no longer counts";
    EXPECT_FALSE(limiter_.check_login_attempt("admin"));
    now_ += 100s;  // t = 1000: the four attempts of t = 100 age out
    EXPECT_EQ(allowed("admin", 5), 4);
}

TEST_F(LoginLimiterTest, ClearForgetsOnlyThatName) {
    EXPECT_EQ(allowed("admin", 4), 4);
    EXPECT_EQ(allowed("other", 5), 5);
    limiter_.clear_login_attempts("admin");
    limiter_.clear_login_attempts("nobody");  // no entry: nothing happens
    EXPECT_EQ(allowed("admin", 6), 5);
    EXPECT_FALSE(limiter_.check_login_attempt("other"));
}

TEST_F(LoginLimiterTest, NamesAreComparedByteForByte) {
    EXPECT_EQ(allowed("admin", 5), 5);
    for (std::string_view name : {"Admin", "ADMIN", "admin ", " admin", "unknown user"})
        EXPECT_TRUE(limiter_.check_login_attempt(name)) << "'" << name << "'";
}

TEST_F(LoginLimiterTest, AClockReadingEarlierThanAnAttemptCountsAsAgeZero) {
    now_ += 1000s;
    EXPECT_EQ(allowed("admin", 5), 5);
    now_ -= 500s;  // a reading taken before the lock by a slower thread
    EXPECT_FALSE(limiter_.check_login_attempt("admin"));
}

TEST_F(LoginLimiterTest, NamesWhoseAttemptsAgedOutAreEvicted) {
    for (int i = 0; i < 100; ++i) limiter_.check_login_attempt("guess-" + std::to_string(i));
    EXPECT_EQ(limiter_.tracked_names(), 100u);
    now_ += 900s;
    for (int i = 0; i < 60; ++i) limiter_.check_login_attempt("admin");
    EXPECT_EQ(limiter_.tracked_names(), 1u) << "only admin is left";
    EXPECT_FALSE(limiter_.check_login_attempt("admin")) << "eviction leaves live entries alone";
}

TEST(LoginLimiter, ZeroAttemptsRefusesEverythingAndKeepsNothing) {
    LoginLimiter limiter{0, std::chrono::seconds{900}, 10};
    EXPECT_FALSE(limiter.check_login_attempt("admin"));
    EXPECT_EQ(limiter.tracked_names(), 0u);
}

// Each spelling is a name of its own, however long: five pass, the sixth is
// refused, a clear gives five again, and the other spelling keeps its own count.
TEST(LoginLimiter, EverySpellingHasItsOwnAllowance) {
    const std::string long_name(2'000'000, 'a');
    struct Case {
        const char* what;
        std::string name;
        std::string other;
    };
    const Case cases[] = {
        {"2 MB names differing in the case of the last byte", long_name, long_name.substr(1) + "A"},
        {"2 MB names differing in the first byte", long_name, "b" + long_name.substr(1)},
        {"a 2 MB name and the same one byte shorter", long_name, long_name.substr(1)},
        {"names differing only in case", "Admin", "admin"},
        {"non-ASCII names differing only in case", "\xc3\x89mile", "\xc3\xa9mile"},
        {"blanks the caller left around", " admin\t", "admin"},
        {"the empty name and a blank", "", " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoginLimiter limiter{5, std::chrono::seconds{900}, 10};
        EXPECT_EQ(allowed(limiter, c.name, 6), 5);
        EXPECT_EQ(allowed(limiter, c.other, 6), 5);
        limiter.clear_login_attempts(c.name);
        EXPECT_EQ(allowed(limiter, c.name, 6), 5);
        EXPECT_FALSE(limiter.check_login_attempt(c.other)) << "clearing one spelling leaves the other blocked";
    }
}

// Three names fill a limiter of three; a fourth pushes out the one whose last
// attempt is oldest, counting a refused attempt as an attempt too.
TEST(LoginLimiter, WhenFullTheNameWhoseLastAttemptIsOldestIsForgotten) {
    struct Case {
        const char* what;
        int first_attempts;  // of "a", at t = 0
        bool again;          // the answer to "a" at t = 3
    };
    const Case cases[] = {{"a tried again and allowed", 4, true}, {"a tried again and refused", 5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoginLimiter::Instant now{};
        LoginLimiter limiter{5, std::chrono::seconds{900}, 3, [&] { return now; }};
        EXPECT_EQ(allowed(limiter, "a", c.first_attempts), c.first_attempts);
        now += 1s;
        EXPECT_EQ(allowed(limiter, "b", 5), 5);
        now += 1s;
        EXPECT_EQ(allowed(limiter, "c", 5), 5);
        now += 1s;
        EXPECT_EQ(limiter.check_login_attempt("a"), c.again);
        now += 1s;
        EXPECT_TRUE(limiter.check_login_attempt("d"));
        EXPECT_EQ(limiter.tracked_names(), 3u);
        EXPECT_FALSE(limiter.check_login_attempt("a")) << "tried recently: kept";
        EXPECT_FALSE(limiter.check_login_attempt("c")) << "younger than b: kept";
        EXPECT_TRUE(limiter.check_login_attempt("b")) << "oldest last attempt: forgotten";
        EXPECT_EQ(limiter.tracked_names(), 3u);
    }
}

TEST(LoginLimiter, TrackedNamesNeverExceedTheBound) {
    LoginLimiter limiter{1, std::chrono::seconds{900}, 10};
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(limiter.check_login_attempt("guess-" + std::to_string(i)));
        EXPECT_LE(limiter.tracked_names(), 10u);
    }
    for (int i = 90; i < 100; ++i)
        EXPECT_FALSE(limiter.check_login_attempt("guess-" + std::to_string(i))) << "the last ten are kept: " << i;
    EXPECT_TRUE(limiter.check_login_attempt("guess-89")) << "the eleventh from last is forgotten";
    EXPECT_EQ(limiter.tracked_names(), 10u);
}

// A cleared name leaves the order of the others as it was, wherever it stood.
TEST(LoginLimiter, ClearingANameKeepsTheOrderOfTheRest) {
    struct Case {
        const char* cleared;
        const char* forgotten;  // the older of the two left, once "d" and "e" come
        const char* kept;
    };
    const Case cases[] = {{"a", "b", "c"}, {"b", "a", "c"}, {"c", "a", "b"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cleared);
        LoginLimiter limiter{1, std::chrono::seconds{900}, 3};
        for (const char* name : {"a", "b", "c"}) EXPECT_TRUE(limiter.check_login_attempt(name));
        limiter.clear_login_attempts(c.cleared);
        EXPECT_EQ(limiter.tracked_names(), 2u);
        EXPECT_TRUE(limiter.check_login_attempt("d"));
        EXPECT_TRUE(limiter.check_login_attempt("e"));
        EXPECT_EQ(limiter.tracked_names(), 3u);
        for (const char* name : {c.kept, "d", "e"}) EXPECT_FALSE(limiter.check_login_attempt(name)) << name;
        EXPECT_TRUE(limiter.check_login_attempt(c.forgotten));
        EXPECT_TRUE(limiter.check_login_attempt(c.cleared));
    }
}

// Bytes the heap has handed out and not had back (small blocks and mapped ones).
std::size_t heap_in_use() {
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST(LoginLimiter, LongNamesAreNotHeld) {
    LoginLimiter limiter{5, std::chrono::seconds{900}, 100};
    limiter.check_login_attempt("warm-up");  // first use of the digest and the map
    std::string name(2'000'000, 'x');
    const auto before = heap_in_use();
    for (char first = 'a'; first < 'a' + 10; ++first) {
        name[0] = first;
        EXPECT_EQ(allowed(limiter, name, 6), 5);
    }
    EXPECT_EQ(limiter.tracked_names(), 11u);
    const auto grown = static_cast<long long>(heap_in_use()) - static_cast<long long>(before);
    EXPECT_LT(grown, 64 * 1024) << "ten names of 2 MB are 20 MB of text";
}

}  // namespace
}  // namespace quorvane::http
