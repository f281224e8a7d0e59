#include "http/login_limiter.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::http {
namespace {

using namespace std::chrono_literals;

// A limiter of 5 attempts per 900 s on a clock the test moves by hand.
class LoginLimiterTest : public ::testing::Test {
protected:
    LoginLimiter::Instant now_{};
    LoginLimiter limiter_{5, 900s, [this] { return now_; }};

    // Checks `name` `times` times and counts the answers that were true.
    int allowed(std::string_view name, int times) {
        int passed = 0;
        for (int i = 0; i < times; ++i) passed += limiter_.check_login_attempt(name) ? 1 : 0;
        return passed;
    }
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
    LoginLimiter limiter{0, std::chrono::seconds{900}};
    EXPECT_FALSE(limiter.check_login_attempt("admin"));
    EXPECT_EQ(limiter.tracked_names(), 0u);
}

}  // namespace
}  // namespace quorvane::http
