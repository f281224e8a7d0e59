// Login, logout, the current user and the mode, through the real server.
#include "access/session_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "common/dates.hpp"
#include "access/store.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

// Covers the parsing of the stored setting without a server. A text that is no whole number of at
// least 1 falls back to 24 hours, blanks around it included.
TEST(SessionLifetimeHours, SignAndDigitsOnlyAndAtLeastOne) {
    struct Case {
        const char* setting;
        std::int64_t hours;
    };
    // The last two rows lie on either side of the 64-bit limit. 9223372036854775808 no longer fits
    // and counts as unreadable, giving 24; one less does fit and is cut down to 876600.
    const Case cases[] = {
        {"48", 48},
        {"+5", 5},
        {"007", 7},
        {"", 24},
        {"+", 24},
        {"-", 24},
        {"abc", 24},
        {" 48", 24},
        {"48 ", 24},
        {"1.5", 24},
        {"+-5", 24},
        {"0", 24},
        {"-0", 24},
        {"-1", 24},
        {"9223372036854775808", 24},
        {"9223372036854775807", 876600},
    };
    for (const auto& c : cases) EXPECT_EQ(access::session_lifetime_hours(c.setting), c.hours) << c.setting;
}

// One server serves the whole suite, so users, settings and used-up login attempts carry over from
// test to test. The administrator's name must not run out of attempts, because add_user and other
// steps log in with it.
class AuthTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new TestServer(); }
    static void TearDownTestSuite() { delete server_; }
    static TestServer* server_;

    static HttpResult login(const std::string& username, const std::string& password) {
        return server_->post_json("/api/v1/auth/login",
                                  nlohmann::json{{"username", username}, {"password", password}}.dump());
    }
    // A user of its own per test, so that one test's attempts do not block another.
    static void add_user(const std::string& username, const std::string& password) {
        auto res =
            server_->post_json("/api/v1/users", nlohmann::json{{"username", username}, {"password", password}}.dump(),
                               session(server_->login()));
        ASSERT_EQ(res.status, 200) << res.body;
    }
    // Writes the row directly and replaces an earlier value. The setting outlives the test, so
    // callers put it back to 24 as soon as they have logged in.
    static void set_session_hours(const std::string& value) {
        server_->exec(
            "INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('default', 'session_duration_hours', ?1)",
            {value});
    }
};
TestServer* AuthTest::server_ = nullptr;

TEST_F(AuthTest, LoginMeLogout) {
    auto res = login("admin", "Adm1nPass1");
    ASSERT_EQ(res.status, 200);
    // Matches the whole body, so an added member fails the test. The id must be 32 lowercase
    // hexadecimal digits.
    EXPECT_TRUE(
        std::regex_match(res.body, std::regex(R"(\{"is_admin":true,"session_id":"[0-9a-f]{32}","username":"admin"\})")))
        << res.body;
    const auto sid = res.json().at("session_id").get<std::string>();

    auto me = server_->get("/api/v1/auth/me", session(sid));
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(me.body, R"({"is_admin":true,"single_user":false,"username":"admin"})");

    auto out = server_->request(Method::post, "/api/v1/auth/logout", "", session(sid));
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.body, R"({"status":"logged_out"})");
    // Sessions are stored under session_key(sid) and not under the id the client holds, so a
    // lookup has to convert the id first.
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM sessions WHERE id = ?1", {access::session_key(sid)}), "0");
    // The session is gone, so the session check answers before either handler runs.
    EXPECT_EQ(server_->get("/api/v1/auth/me", session(sid)).body, R"({"error_key":"error.unauthorized"})");
    EXPECT_EQ(server_->request(Method::post, "/api/v1/auth/logout", "", session(sid)).status, 401);
}

TEST_F(AuthTest, NameIsTrimmedForTheLookupButAnsweredAsSent) {
    auto res = login("  admin\t", "Adm1nPass1");
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(res.json().at("username"), "  admin\t");
    // Only blanks around the name are forgiven: letter case counts, and the password is compared
    // with its trailing blank.
    EXPECT_EQ(login("Admin", "Adm1nPass1").status, 401);
    EXPECT_EQ(login("admin", "Adm1nPass1 ").status, 401);
}

// An unknown name, an inactive user, an unreadable hash and a wrong password must give the same
// status and body, so that a caller cannot find out which names exist.
TEST_F(AuthTest, EveryRefusalLooksTheSame) {
    add_user("carla", "carla-pass");
    // Carla logs in with the right password, so only the inactive flag can be the reason for the
    // refusal.
    server_->exec("UPDATE users SET active = 0 WHERE username = 'carla'");
    add_user("dirk", "dirk-pass1");
    // A stored text that is no hash must end as an ordinary refusal and not as a server error.
    server_->exec("UPDATE users SET password_hash = 'not a hash' WHERE username = 'dirk'");
    const std::pair<const char*, const char*> refused[] = {
        {"nobody", "whatever1"}, {"carla", "carla-pass"}, {"dirk", "dirk-pass1"}, {"admin", "wrong-pass"}};
    for (const auto& [name, password] : refused) {
        auto res = login(name, password);
        EXPECT_EQ(res.status, 401) << name;
        EXPECT_EQ(res.body, R"({"error_key":"error.auth_failed"})") << name;
    }
}

TEST_F(AuthTest, TheSixthAttemptIsRefusedEvenWithTheRightPassword) {
    add_user("erik", "erik-pass1");
    for (int i = 0; i < 5; ++i) {
        auto res = login("erik", "wrong-pass");
        EXPECT_EQ(res.status, 401);
        EXPECT_EQ(res.body, R"({"error_key":"error.auth_failed"})");
    }
    // The allowance is checked ahead of the password, so the right one does not help any more. The
    // blanks around the name show that they do not open a new allowance.
    auto sixth = login(" erik ", "erik-pass1");
    EXPECT_EQ(sixth.status, 429);
    EXPECT_EQ(sixth.body, R"({"error_key":"error.rate_limited"})");
}

// The limiter counts the name as looked up: every spelling with blanks around it
// shares one allowance, a long name as much as a short one, and another letter
// case is another name.
TEST_F(AuthTest, BlanksAroundANameShareItsAllowance) {
    struct Case {
        const char* what;
        std::string name;
    };
    const Case cases[] = {{"short", "hanna"}, {"long", std::string(2'000'000, 'h')}};  // the body limit is 2 MiB
    for (const auto& c : cases) {
        // Traces the short label and not the name, which is two million characters long in the
        // second case.
        SCOPED_TRACE(c.what);
        // The administrator's password hash, so the password is the administrator's.
        server_->exec(
            "INSERT INTO users (id, username, password_hash, active) "
            "SELECT ?1, ?2, password_hash, 1 FROM users WHERE username = 'admin'",
            {std::string("limited-") + c.what, c.name});
        // The last spelling uses a no-break space and an ideographic space, so trimming has to
        // know Unicode blanks and not just the ASCII ones.
        const std::string spellings[] = {c.name, " " + c.name, c.name + "\t", "\n " + c.name + " \r",
                                         "\xc2\xa0" + c.name + "\xe3\x80\x80"};
        // Four wrong attempts in four spellings leave one of the five, which the login below uses.
        // That success resets the count, so the next five wrong attempts are again answered 401
        // and only then does 429 follow.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(login(spellings[i], "wrong-pass").status, 401) << i;
        EXPECT_EQ(login(spellings[4], "Adm1nPass1").status, 200) << "four attempts leave room to log in";

        for (const auto& name : spellings) EXPECT_EQ(login(name, "wrong-pass").status, 401) << "the login cleared";
        for (const auto& name : spellings) {
            auto res = login(name, "Adm1nPass1");
            EXPECT_EQ(res.status, 429);
            EXPECT_EQ(res.body, R"({"error_key":"error.rate_limited"})");
        }
        auto other_case = c.name;
        // Turns the last letter into its capital by subtracting 32, for example 'a' (97) into 'A'
        // (65). The answer is 401 and not 429, because this name has no user but still has
        // attempts left.
        other_case.back() -= 'a' - 'A';
        EXPECT_EQ(login(other_case, "Adm1nPass1").status, 401) << "another case is another name";
    }
}

// Sends four requests that are refused before the login itself: three lack the password and one
// has no JSON content type. If they counted, only one of the five attempts below would still get
// 401. The name has no user, so unknown names are limited too.
TEST_F(AuthTest, RefusedBodiesAreNoAttempts) {
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(server_->post_json("/api/v1/auth/login", R"({"username":"fenna"})").status, 422);
    EXPECT_EQ(server_->request(Method::post, "/api/v1/auth/login", R"({"username":"fenna","password":"x"})").status,
              415);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(login("fenna", "wrong-pass").status, 401);
    EXPECT_EQ(login("fenna", "wrong-pass").status, 429);
}

TEST_F(AuthTest, SessionLifetimeComesFromTheSetting) {
    set_session_hours("+5");
    const auto sid = server_->login();
    // The setting is restored before the first expectation, so a failing check does not leave five
    // hours behind for later tests.
    set_session_hours("24");
    const auto expires_at =
        server_->scalar("SELECT expires_at FROM sessions WHERE id = ?1", {access::session_key(sid)});
    const auto now = std::chrono::system_clock::now();
    // Times are compared as text, which works because both start with the year and are in UTC. The
    // five minutes on either side allow for the time between the login and taking the clock here.
    EXPECT_GT(expires_at, time_text(now + std::chrono::hours(5) - std::chrono::minutes(5)));
    EXPECT_LT(expires_at, time_text(now + std::chrono::hours(5) + std::chrono::minutes(5)));
    // The fraction of a second is either absent or has exactly 3, 6 or 9 digits.
    EXPECT_TRUE(
        std::regex_match(expires_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
        << expires_at;
}

// A lifetime of 0 taken literally would give a session that has expired on creation, and the
// request below would get 401. The fallback to 24 hours prevents that.
TEST_F(AuthTest, ANonPositiveLifetimeStillGivesAWorkingSession) {
    set_session_hours("0");
    const auto sid = server_->login();
    set_session_hours("24");
    EXPECT_EQ(server_->get("/api/v1/auth/me", session(sid)).status, 200);
}

TEST_F(AuthTest, LoginPurgesExpiredSessions) {
    // The user id belongs to no real user, which keeps the sessions of other tests out of the
    // check below. One row is long expired and the other lies far in the future.
    server_->exec(
        "INSERT INTO sessions (id, user_id, expires_at) VALUES ('old', 'someone', '2000-01-01T00:00:00+00:00'), "
        "('later', 'someone', '2999-01-01T00:00:00+00:00')");
    server_->login();
    // Joins the ids that are left, so the result is "later" only if exactly that row survived the
    // login.
    EXPECT_EQ(server_->scalar("SELECT group_concat(id) FROM sessions WHERE user_id = 'someone'"), "later");
}

TEST_F(AuthTest, MeAndMeOfANonAdministrator) {
    add_user("gijs", "gijs-pass1");
    auto me = server_->get("/api/v1/auth/me", session(server_->login("gijs", "gijs-pass1")));
    EXPECT_EQ(me.body, R"({"is_admin":false,"single_user":false,"username":"gijs"})");
    // The mode is answered without a session, so a client can ask for it before anyone has logged
    // in.
    EXPECT_EQ(server_->get("/api/v1/auth/mode").body, R"({"single_user":false})");
}

// Uses a server of its own because the mode is fixed in the startup configuration.
TEST(AuthSingleUser, KioskWithoutAnyHeader) {
    TestServer server([](web::StartupConfig& config) { config.single_user = true; });
    EXPECT_EQ(server.get("/api/v1/auth/me").body, R"({"is_admin":true,"single_user":true,"username":"kiosk"})");
    EXPECT_EQ(server.get("/api/v1/auth/mode").body, R"({"single_user":true})");
    // With no session to end, logout still reports success here, whereas the normal mode answers
    // 401 to a logout without a valid session.
    auto out = server.request(Method::post, "/api/v1/auth/logout");
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.body, R"({"status":"logged_out"})");
}

}  // namespace
}  // namespace quorvane::testing
