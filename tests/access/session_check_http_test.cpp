// The session check: which ids count as presented, which sessions are live,
// what the check hands to the handler and what a failed lookup answers, through
// the real server.
#include <gtest/gtest.h>

#include "access/session_check.hpp"
#include "access/store.hpp"
#include "api/caller_check.hpp"
#include "support/test_server.hpp"
#include "support/run_async.hpp"
#include "http/app_state.hpp"

namespace quorvane::testing {
namespace {

// Calls the header reading directly on requests built by hand, without a server. An unusable value
// gives the same empty result as a missing header, and one bad byte discards the whole value:
// "caf\xc3\xa9" gives "" and not "caf".
TEST(PresentedSessionId, UsableOnlyWhenEveryByteIsVisibleAsciiOrTab) {
    struct Case {
        const char* value;  // nullptr: no header
        std::string_view presented;
    };
    // The bytes of é lie above the ASCII range, and 7f is the control character DEL; the tab is
    // the one control character let through.
    const Case cases[] = {
        {nullptr, ""}, {"", ""}, {"abc123", "abc123"}, {"a\tb", "a\tb"}, {"caf\xc3\xa9", ""}, {"a\x7f", ""},
    };
    for (const auto& c : cases) {
        // 11 is how Beast writes HTTP/1.1.
        http::HttpRequest message{http::verb::get, "/api/v1/auth/me", 11};
        if (c.value) message.set("x-session-id", c.value);
        http::Request request{message, "/api/v1/auth/me", "", {}};
        EXPECT_EQ(access::presented_session_id(request), c.presented) << (c.value ? c.value : "(none)");
    }
}

// The tests share one server, so users and sessions made by one are still there for the next.
// Whether a session counts as live is read from the status of /api/v1/auth/me: 200 when it is
// accepted, 401 when it is refused.
class SessionCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new TestServer(); }
    static void TearDownTestSuite() { delete server_; }
    static TestServer* server_;

    static std::string admin_id() { return server_->scalar("SELECT id FROM users WHERE username = 'admin'"); }
    static int me_status(const Headers& headers) { return server_->get("/api/v1/auth/me", headers).status; }
};
TestServer* SessionCheckTest::server_ = nullptr;

TEST_F(SessionCheckTest, RefusalsAreOne401WithoutReason) {
    const auto sid = server_->login();
    // The same id in capitals, to show that letter case matters when an id is compared.
    const std::string upper = [&] {
        std::string s = sid;
        for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }();
    // In order: no header, an empty one, one that is not ASCII, the id in capitals, and the id
    // with text after it. The last would pass if only the beginning were compared.
    const Headers refused[] = {{}, session(""), session("caf\xc3\xa9"), session(upper), session(sid + " x")};
    for (const auto& headers : refused) {
        auto res = server_->get("/api/v1/auth/me", headers);
        EXPECT_EQ(res.status, 401);
        EXPECT_EQ(res.body, R"({"error_key":"error.unauthorized"})");
        EXPECT_EQ(res.header("content-type"), "application/json");
    }
    // The untouched id still works, so the refusals came from the altered values and did not end
    // the session.
    EXPECT_EQ(me_status(session(sid)), 200);
}

TEST_F(SessionCheckTest, StoredRowsThatAreNotLiveAreRefused) {
    server_->exec("INSERT INTO users (id, username, password_hash, active) VALUES ('u-off', 'sleeper', 'x', 0)");
    // A null user_id stands for the administrator. Each of the first four rows has a single
    // defect: a past expiry, a missing verification, a user who is switched off, or a user who
    // does not exist. The last row has none and shows that rows inserted this way can be accepted
    // at all.
    const struct {
        const char* token;
        const char* user_id;
        const char* expires_at;
        int verified;
    } rows[] = {
        {"expired", nullptr, "2000-01-01T00:00:00+00:00", 1},
        {"unverified", nullptr, "2999-01-01T00:00:00+00:00", 0},
        {"inactive-user", "u-off", "2999-01-01T00:00:00+00:00", 1},
        {"no-such-user", "u-gone", "2999-01-01T00:00:00+00:00", 1},
        {"live", nullptr, "2999-01-01T00:00:00+00:00", 1},
    };
    // Rows are stored under session_key of the token, as the check looks them up; stored under the
    // plain token, even the live row would be refused.
    for (const auto& r : rows)
        server_->exec(
            "INSERT INTO sessions (id, user_id, expires_at, verified) VALUES (?1, ?2, ?3, ?4)",
            {access::session_key(r.token), r.user_id ? std::string(r.user_id) : admin_id(), r.expires_at, r.verified});
    for (const auto& r : rows)
        EXPECT_EQ(me_status(session(r.token)), std::string_view(r.token) == "live" ? 200 : 401) << r.token;
    // The id a client holds is not what the table holds.
    EXPECT_EQ(me_status(session(access::session_key("live"))), 401);
}

TEST_F(SessionCheckTest, SessionsAreStoredOnlyAsTheirHash) {
    const auto sid = server_->login();
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM sessions WHERE id = ?1", {sid}), "0");
    EXPECT_EQ(server_->scalar("SELECT user_id FROM sessions WHERE id = ?1", {access::session_key(sid)}), admin_id());
}

TEST_F(SessionCheckTest, OpenPathsNeedNoSession) {
    EXPECT_EQ(server_->get("/api/v1/health?company_id=x").status, 200);
    EXPECT_EQ(server_->get("/api/v1/auth/mode").body, R"({"single_user":false})");
}

TEST_F(SessionCheckTest, WrongMethodIs401WithoutAndThen405WithASession) {
    // The session is checked before the method, so a caller without one does not learn that the
    // method is wrong. With a session the same request gets 405.
    auto without = server_->request(Method::patch, "/api/v1/users");
    EXPECT_EQ(without.status, 401);
    EXPECT_EQ(without.body, R"({"error_key":"error.unauthorized"})");
    EXPECT_EQ(server_->request(Method::patch, "/api/v1/users", "", session(server_->login())).status, 405);
    // OPTIONS is no exception: it needs a session like the other methods.
    EXPECT_EQ(server_->request(Method::options, "/api/v1/auth/me").status, 401);
}

TEST_F(SessionCheckTest, UnmatchedPathsGoToTheStaticFallbackWithoutACheck) {
    // A trailing slash or a capital letter is enough to miss the route. The empty 404 differs from
    // the JSON 401 of the session check, which shows that the check did not run.
    for (const char* path : {"/api/v1/relations/", "/api/v1/users/", "/api/v1/auth/me/", "/api/v1/Users"}) {
        auto res = server_->get(path);
        EXPECT_EQ(res.status, 404) << path;
        EXPECT_EQ(res.body, "") << path;
    }
}

// Runs the API's access layer for a route of `caller` in front of a handler that
// records the user the request carries.
std::optional<http::SessionUser> user_seen_by_handler(const http::AppState& state, http::Caller caller,
                                                      const std::string& session_id) {
    const std::string_view path = "/api/v1/auth/me";
    std::optional<http::SessionUser> seen;
    bool reached = false;
    // The probe writes to the locals by reference; they are still alive because run_async finishes
    // before this function returns.
    http::Handler probe = [&](const http::AppState&, http::Request& req) -> boost::asio::awaitable<http::Reply> {
        reached = true;
        seen = req.user;
        // 204 marks the reply as the probe's own, so the check below notices a reply made by the
        // access layer instead.
        co_return http::empty_reply(http::status::no_content);
    };
    http::HttpRequest message{http::verb::get, std::string(path), 11};
    message.set("x-session-id", session_id);
    http::Request request{message, path, "", {}};
    // The kind of caller is set by hand here, since no router has matched the request.
    request.caller = caller;
    const auto reply = run_async(api::check_caller(state, request, probe));
    // Without this, a request that was refused and one that arrived without a user would both give
    // an empty result.
    EXPECT_TRUE(reached);
    EXPECT_EQ(reply.result(), http::status::no_content);
    return seen;
}

TEST_F(SessionCheckTest, TheCheckAttachesTheUserWithNameAndAdministratorFlag) {
    // The second case logs in as this user, so the test stops here if she was not created.
    ASSERT_EQ(
        server_->post_json("/api/v1/users", R"({"username":"nina","password":"password1"})", session(server_->login()))
            .status,
        200);
    const auto nina_id = server_->scalar("SELECT id FROM users WHERE username = 'nina'");
    const struct {
        std::string session_id;
        std::string id, name;
        bool is_admin;
    } cases[] = {
        {server_->login(), admin_id(), "admin", true},
        {server_->login("nina", "password1"), nina_id, "nina", false},
    };
    for (const auto& c : cases) {
        const auto user = user_seen_by_handler(server_->state(), http::Caller::session, c.session_id);
        ASSERT_TRUE(user.has_value()) << c.name;
        EXPECT_EQ(user->id, c.id);
        EXPECT_EQ(user->name, c.name);
        EXPECT_EQ(user->is_admin, c.is_admin) << c.name;
    }
    // Routes that need no session look nothing up, whatever the header says.
    EXPECT_FALSE(user_seen_by_handler(server_->state(), http::Caller::none, cases[0].session_id).has_value());
}

// A lookup that fails is no verdict on the session: every table the one statement
// reads, made unreadable in turn, gives 500 on a route of everybody and on one of
// administrators, never 401 or 403.
TEST(SessionCheckStorage, AFailedLookupIs500NeverUnauthorizedOrForbidden) {
    // A server of its own, because the tables are moved away while it runs.
    TestServer server;
    const auto admin = session(server.login());
    ASSERT_EQ(server.post_json("/api/v1/users", R"({"username":"olaf","password":"password1"})", admin).status, 200);
    // Both sessions are made while all tables are in place, so the requests below carry ids that
    // are live.
    const auto clerk = session(server.login("olaf", "password1"));

    for (const std::string table : {"sessions", "users", "groups", "user_groups"}) {
        // One table is away at a time and is put back at the end of the round. That makes four
        // requests for each table, sixteen in all.
        server.exec("ALTER TABLE " + table + " RENAME TO " + table + "_away");
        for (const auto& [who, headers] : {std::pair{"admin", admin}, std::pair{"clerk", clerk}})
            for (const char* target : {"/api/v1/auth/me", "/api/v1/users"}) {
                const auto res = server.get(target, headers);
                // EXPECT and not ASSERT: a mismatch must not leave the loop before the table has
                // its name back.
                EXPECT_EQ(res.status, 500) << table << " " << who << " " << target;
                EXPECT_EQ(res.body, R"({"error_key":"error.internal"})") << table << " " << who << " " << target;
            }
        server.exec("ALTER TABLE " + table + "_away RENAME TO " + table);
    }
    // The sessions were live all along.
    EXPECT_EQ(server.get("/api/v1/users", admin).status, 200);
    // 403 is the clerk's normal answer on this route, so the 500 above replaced a real verdict.
    EXPECT_EQ(server.get("/api/v1/users", clerk).status, 403);
}

TEST(SessionCheckSingleUser, EverythingPassesWithoutAHeader) {
    TestServer server([](web::StartupConfig& config) { config.single_user = true; });
    EXPECT_EQ(server.get("/api/v1/users").status, 200);
    // The wrong method is reported at once; with sessions in use, the same request without a
    // header gets 401.
    EXPECT_EQ(server.request(Method::patch, "/api/v1/users").status, 405);
    // Nothing is looked up, so nothing is attached.
    EXPECT_FALSE(user_seen_by_handler(server.state(), http::Caller::administrator, "any-id").has_value());
}

}  // namespace
}  // namespace quorvane::testing
