// User administration through the real server: the guard, the checks in their
// order, the self and last-administrator rules, and what happens to sessions.
#include <gtest/gtest.h>

#include <regex>

#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

// The full body of a refusal, compared as text, so an extra field in the answer would fail the
// test as well.
constexpr auto forbidden = R"({"error_key":"error.forbidden"})";

// Calls of the user routes on one server, as the administrator unless told otherwise.
class Users {
public:
    // Keeps a reference to the server, which must therefore outlive this object. Until act_as is
    // called the requests carry no session at all.
    explicit Users(TestServer& server) : server_(server) {}

    void act_as(std::string session_id) { sid_ = std::move(session_id); }
    const std::string& session_id() const { return sid_; }

    HttpResult create(const nlohmann::json& body) { return server_.post_json("/api/v1/users", body.dump(), headers()); }
    // Creates a user and gives its id.
    std::string add(const std::string& username, bool is_admin = false, const std::string& password = "password1") {
        // An EXPECT is used because an ASSERT cannot stand in a function that returns a value.
        // After a refusal the test goes on with an empty id.
        auto res = create({{"username", username}, {"password", password}, {"is_admin", is_admin}});
        EXPECT_EQ(res.status, 200) << username << ": " << res.body;
        return res.status == 200 ? res.json().at("id").get<std::string>() : std::string();
    }
    HttpResult update(const std::string& id, const nlohmann::json& body) {
        return server_.send_json(Method::put, "/api/v1/users/" + id, body.dump(), headers());
    }
    HttpResult remove(const std::string& id) {
        return server_.request(Method::delete_, "/api/v1/users/" + id, "", headers());
    }
    HttpResult set_password(const std::string& id, const std::string& password) {
        return server_.post_json("/api/v1/users/" + id + "/password", nlohmann::json{{"password", password}}.dump(),
                                 headers());
    }
    // Needs an administrator's session: a refusal has no "items", and at() then throws instead of
    // giving an empty list.
    nlohmann::json list() { return server_.get("/api/v1/users", headers()).json().at("items"); }
    // The listed object of one user; null when not listed.
    nlohmann::json listed(const std::string& username) {
        for (const auto& item : list())
            if (item.at("username") == username) return item;
        // Becomes a JSON null, so a caller can test is_null(), while calling at() on it throws.
        return nullptr;
    }
    // Reads the table directly, so it works whatever session this object acts with.
    std::string id_of(const std::string& username) {
        return server_.scalar("SELECT id FROM users WHERE username = ?1", {username});
    }
    // Asks with the given session instead of the one this object acts with. Any status other than
    // 200 counts as ended.
    bool live(const std::string& session_id) {
        return server_.get("/api/v1/auth/me", session(session_id)).status == 200;
    }

private:
    Headers headers() const { return sid_.empty() ? Headers{} : session(sid_); }
    TestServer& server_;
    std::string sid_;
};

// All tests of this suite share one server and its database, so users made by one test are still
// there in the next. Each test therefore picks usernames of its own, and a new test must do the
// same.
class UsersTest : public ::testing::Test {
protected:
    // Runs before the first fixture object is built, which matters because users_ dereferences
    // server_ in its initializer.
    static void SetUpTestSuite() { server_ = new TestServer(); }
    static void TearDownTestSuite() { delete server_; }
    // A new administrator session for each test, so a test that ends sessions or acts as someone
    // else leaves nothing behind for the next.
    void SetUp() override { users_.act_as(server_->login()); }
    static TestServer* server_;
    Users users_{*server_};
};
TestServer* UsersTest::server_ = nullptr;

TEST_F(UsersTest, CreatedUsersAreListedTrimmedAndInByteOrder) {
    auto res = users_.create({{"username", "  bob  "}, {"password", "password1"}});
    ASSERT_EQ(res.status, 200);
    // regex_match covers the whole body: an id of 32 lower-case hexadecimal digits and the status,
    // with nothing around them.
    EXPECT_TRUE(std::regex_match(res.body, std::regex(R"(\{"id":"[0-9a-f]{32}","status":"created"\})"))) << res.body;
    const auto id = res.json().at("id").get<std::string>();

    // dump() writes the keys in alphabetical order, whatever order the server used. The email was
    // not sent and is listed as null.
    EXPECT_EQ(users_.listed("bob").dump(),
              R"({"active":true,"email":null,"id":")" + id + R"(","is_admin":false,"username":"bob"})");
    // The stored name is the trimmed one, so plain "bob" is already taken, while "Bob" below
    // differs in case and is accepted.
    EXPECT_EQ(key_of(users_.create({{"username", "bob"}, {"password", "password1"}})), "error.already_exists");
    users_.add("Bob", true);
    EXPECT_EQ(users_.listed("Bob").at("is_admin"), true);

    std::vector<std::string> names;
    for (const auto& item : users_.list()) names.push_back(item.at("username"));
    // Strings compare by byte, so capitals come first: "Bob" (0x42) has to stand before "bob"
    // (0x62). A listing sorted without regard to case could fail here.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << nlohmann::json(names).dump();
}

TEST_F(UsersTest, CreateChecksInOrder) {
    struct Case {
        nlohmann::json body;
        std::string key;  // empty: created
    };
    // Bodies with two faults show the order. A blank name with a short password reports the name,
    // and the taken name "admin" with a short password reports the password, so the order is name,
    // password, then uniqueness. Seven characters are refused. Four times é passes because each
    // takes two bytes in UTF-8, which makes eight, and eight spaces pass because they are not
    // trimmed.
    const Case cases[] = {
        {{{"username", " \t "}, {"password", "short"}}, "error.user.name_required"},
        {{{"username", "carol"}, {"password", "1234567"}}, "error.user.password_weak"},
        {{{"username", "admin"}, {"password", "short"}}, "error.user.password_weak"},
        {{{"username", "admin"}, {"password", "password1"}}, "error.already_exists"},
        {{{"username", "dora"}, {"password", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"}}, ""},
        {{{"username", "emma"}, {"password", "        "}}, ""},
    };
    for (const auto& c : cases) {
        auto res = users_.create(c.body);
        if (c.key.empty())
            EXPECT_EQ(res.status, 200) << c.body.dump() << res.body;
        else
            EXPECT_EQ(key_of(res), c.key) << c.body.dump();
    }
    // The refused password must not have left a row behind.
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM users WHERE username = 'carol'"), "0");
    // Passwords are hashed exactly as sent: counted in bytes, never trimmed.
    EXPECT_TRUE(users_.live(server_->login("dora", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9")));
    EXPECT_TRUE(users_.live(server_->login("emma", "        ")));
}

TEST_F(UsersTest, EmailIsTrimmedAndBlankMeansNone) {
    auto res = users_.create({{"username", "frits"}, {"password", "password1"}, {"email", "   "}});
    ASSERT_EQ(res.status, 200);
    const auto id = res.json().at("id").get<std::string>();
    EXPECT_TRUE(users_.listed("frits").at("email").is_null());

    struct Step {
        nlohmann::json body;
        nlohmann::json email_after;
    };
    // The steps build on each other, as they change the same user in turn. A null or absent email
    // keeps the address set by the first step, and a blank one clears it.
    const Step steps[] = {
        {{{"email", "  f@x.nl "}}, "f@x.nl"},
        {{{"email", nullptr}}, "f@x.nl"},
        {nlohmann::json::object(), "f@x.nl"},
        {{{"email", " "}}, nullptr},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(users_.update(id, step.body).body, R"({"status":"updated"})");
        EXPECT_EQ(users_.listed("frits").at("email"), step.email_after) << step.body.dump();
    }
}

TEST_F(UsersTest, UnknownIdsAre404BeforeOtherChecks) {
    EXPECT_EQ(users_.update("nope", nlohmann::json::object()).status, 404);
    EXPECT_EQ(users_.remove("nope").status, 404);
    // The password is too short as well, so a 404 shows that the user is looked up before the
    // password is judged.
    auto res = users_.set_password("nope", "short");
    EXPECT_EQ(res.status, 404);
    EXPECT_EQ(res.body, R"({"error_key":"error.not_found"})");
}

// The session from SetUp belongs to admin, so me is the account that makes the requests.
TEST_F(UsersTest, NobodyDeactivatesDemotesOrDeletesTheOwnAccount) {
    const auto me = users_.id_of("admin");
    EXPECT_EQ(key_of(users_.update(me, {{"active", false}})), "error.user.self_change");
    EXPECT_EQ(key_of(users_.update(me, {{"is_admin", false}})), "error.user.self_change");
    EXPECT_EQ(key_of(users_.remove(me)), "error.user.self_delete");
    // Both fields are present but keep their present values: the rule is about the change, not
    // about naming the field.
    EXPECT_EQ(users_.update(me, {{"active", true}, {"is_admin", true}}).status, 200);
    EXPECT_EQ(users_.listed("admin").at("is_admin"), true);
    EXPECT_EQ(users_.listed("admin").at("active"), true);
}

TEST_F(UsersTest, ARefusedUpdateChangesNothing) {
    const auto me = users_.id_of("admin");
    // The email on its own would be acceptable. It must still be null afterwards, so the fields
    // are applied together or not at all.
    EXPECT_EQ(key_of(users_.update(me, {{"email", "new@x.nl"}, {"active", false}})), "error.user.self_change");
    EXPECT_TRUE(users_.listed("admin").at("email").is_null());
}

TEST_F(UsersTest, NonAdministratorsAreForbiddenButBadBodiesAreRefusedFirst) {
    users_.add("gert");
    Users gert(*server_);
    gert.act_as(server_->login("gert", "password1"));
    EXPECT_EQ(server_->get("/api/v1/users", session(gert.session_id())).body, forbidden);
    EXPECT_EQ(gert.create({{"username", "x"}, {"password", "password1"}}).body, forbidden);
    // Gert's own account gives no exception: he cannot make himself an administrator.
    EXPECT_EQ(gert.update(users_.id_of("gert"), {{"is_admin", true}}).body, forbidden);
    EXPECT_EQ(gert.set_password(users_.id_of("admin"), "password1").body, forbidden);
    EXPECT_EQ(gert.remove(users_.id_of("admin")).body, forbidden);
    // The password is missing, and the answer is 422 instead of the forbidden body, so the shape
    // of the body is checked before the caller's rights.
    EXPECT_EQ(gert.create({{"username", "x"}}).status, 422);
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM users WHERE username = 'x'"), "0");
}

TEST_F(UsersTest, DeactivationEndsTheUsersSessions) {
    const auto id = users_.add("hans");
    const auto hans = server_->login("hans", "password1");
    ASSERT_TRUE(users_.live(hans));
    EXPECT_EQ(users_.update(id, {{"active", false}}).status, 200);
    EXPECT_FALSE(users_.live(hans));
    // The password is right, so the 401 comes from the account being inactive.
    EXPECT_EQ(server_->post_json("/api/v1/auth/login", R"({"username":"hans","password":"password1"})").status, 401);
    // Reactivation does not bring the old session back; a new login works.
    EXPECT_EQ(users_.update(id, {{"active", true}}).status, 200);
    // The session has to be ended for good at deactivation. If it were merely refused while the
    // user is inactive, it would work again here.
    EXPECT_FALSE(users_.live(hans));
    EXPECT_TRUE(users_.live(server_->login("hans", "password1")));
}

TEST_F(UsersTest, ANewPasswordEndsTheOtherSessionsOfThatUser) {
    const auto id = users_.add("ilse");
    const auto ilse = server_->login("ilse", "password1");
    EXPECT_EQ(key_of(users_.set_password(id, "1234567")), "error.user.password_weak");
    // A refused reset must leave the sessions alone, so the password is checked before any session
    // is ended.
    EXPECT_TRUE(users_.live(ilse));
    EXPECT_EQ(users_.set_password(id, "new-password").body, R"({"status":"password_reset"})");
    EXPECT_FALSE(users_.live(ilse));
    EXPECT_EQ(server_->post_json("/api/v1/auth/login", R"({"username":"ilse","password":"password1"})").status, 401);
    server_->login("ilse", "new-password");

    // The own password: the session that changed it stays, the others end.
    const auto other = server_->login();
    // SetUp logs in again on this same server for later tests, so the password set here must be
    // one that login() uses by default.
    EXPECT_EQ(users_.set_password(users_.id_of("admin"), "Adm1nPass1").status, 200);
    EXPECT_TRUE(users_.live(users_.session_id()));
    EXPECT_FALSE(users_.live(other));
}

TEST_F(UsersTest, DeleteRemovesTheUserWithSessionsAndMemberships) {
    // Made an administrator so that there is a membership row for the delete to remove.
    const auto id = users_.add("joop", true);
    const auto joop = server_->login("joop", "password1");
    EXPECT_EQ(users_.remove(id).body, R"({"status":"deleted"})");
    EXPECT_FALSE(users_.live(joop));
    // The tables are read directly, because a session that is refused could still have its row.
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM sessions WHERE user_id = ?1", {id}), "0");
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM user_groups WHERE user_id = ?1", {id}), "0");
    EXPECT_TRUE(users_.listed("joop").is_null());
}

TEST_F(UsersTest, AnotherAdministratorMayBeDemotedWhileOneRemains) {
    const auto id = users_.add("kees", true);
    // The account from SetUp remains an active administrator, so the last-administrator rule does
    // not apply.
    EXPECT_EQ(users_.update(id, {{"is_admin", false}}).status, 200);
    EXPECT_EQ(users_.listed("kees").at("is_admin"), false);
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM user_groups WHERE user_id = ?1", {id}), "0");
}

TEST_F(UsersTest, RevokingLeavesMembershipsOfOtherAdminGroups) {
    const auto id = users_.add("lies", true);
    // OR IGNORE lets this pass if the shared database already has the group.
    server_->exec("INSERT OR IGNORE INTO groups (id, name) VALUES ('board', 'Admin')");
    server_->exec("INSERT INTO user_groups (user_id, group_id) VALUES (?1, 'board')", {id});
    EXPECT_EQ(users_.update(id, {{"is_admin", false}}).status, 200);
    // The update succeeds, yet the user is still listed as an administrator, because the
    // membership of the second group named Admin stays.
    EXPECT_EQ(users_.listed("lies").at("is_admin"), true);
}

// Each case on a server of its own in single-user mode, where there is no own
// account, so only the last-administrator rule stands in the way.
class LastAdministratorTest : public ::testing::Test {
protected:
    // Must be declared before users_, which takes a reference to it. No test calls act_as, so the
    // requests carry no session, which single-user mode accepts.
    TestServer server_{[](web::StartupConfig& config) { config.single_user = true; }};
    Users users_{server_};
};

TEST_F(LastAdministratorTest, TheOnlyActiveAdministratorStays) {
    const auto a = users_.add("anna", true);
    const auto c = users_.add("carl", true);
    // The refusals below rest on this: two administrators exist, but with carl inactive just one
    // of them, anna, is active.
    ASSERT_EQ(users_.update(c, {{"active", false}}).status, 200);
    const std::pair<std::string, nlohmann::json> changes[] = {
        {a, {{"is_admin", false}}}, {a, {{"active", false}}}, {c, {{"is_admin", false}}}};
    for (const auto& [id, body] : changes)
        EXPECT_EQ(key_of(users_.update(id, body)), "error.user.last_admin") << body.dump();
    EXPECT_EQ(key_of(users_.remove(a)), "error.user.last_admin");
    EXPECT_EQ(key_of(users_.remove(c)), "error.user.last_admin");
    // Changes that take nothing away pass.
    EXPECT_EQ(users_.update(a, {{"active", true}, {"is_admin", true}}).status, 200);
}

TEST_F(LastAdministratorTest, AUserInTwoAdminGroupsCountsOnce) {
    const auto a = users_.add("anna", true);
    // Gives anna two membership rows in groups named Admin. Counting rows would find two
    // administrators and let her go, whereas counting users finds one.
    server_.exec("INSERT INTO groups (id, name) VALUES ('board', 'Admin')");
    server_.exec("INSERT INTO user_groups (user_id, group_id) VALUES (?1, 'board')", {a});
    EXPECT_EQ(key_of(users_.remove(a)), "error.user.last_admin");
    EXPECT_EQ(key_of(users_.update(a, {{"active", false}})), "error.user.last_admin");
}

TEST_F(LastAdministratorTest, WithTwoActiveAdministratorsOneMayGo) {
    const auto a = users_.add("anna", true);
    users_.add("bert", true);
    // Two active administrators become one, so this passes, and the same request for bert is then
    // refused.
    EXPECT_EQ(users_.remove(a).status, 200);
    EXPECT_EQ(key_of(users_.remove(users_.id_of("bert"))), "error.user.last_admin");
}

}  // namespace
}  // namespace quorvane::testing
