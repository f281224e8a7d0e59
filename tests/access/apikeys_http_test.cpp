// API keys and the integration key check through the real server: the key form
// and what is stored of it, the administration routes, and every way the check
// refuses a key.
#include <gtest/gtest.h>

#include "integration/key_check.hpp"
#include "auth/password.hpp"
#include "support/test_server.hpp"
#include "support/run_async.hpp"
#include "http/app_state.hpp"

namespace quorvane::testing {
namespace {

// Tests compare the whole body with this text, so a refusal that gave away its reason in the reply
// would fail.
constexpr auto unauthorized = R"({"error_key":"error.integration.unauthorized"})";
constexpr auto integration_route = "/api/v1/integration/pos/batch";
// What a request that passed the key check gets on that route without a query
// (and on the sales route with a body that is no JSON): the reader's refusal.
constexpr int reached = 400;

// Takes the complete field value, scheme included, so that tests can send malformed schemes as
// well as good ones.
Headers bearer(const std::string& value) { return {{"authorization", value}}; }

// One server and database serve the whole suite, so keys made by one test are still there in the
// next. Tests therefore use a company of their own, compare counts before and after, or ask only
// for a minimum number of rows.
class ApiKeysTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new TestServer(); }
    static void TearDownTestSuite() { delete server_; }
    // Each test gets a fresh administrator session, which the helpers below use unless told
    // otherwise.
    void SetUp() override { admin_ = server_->login(); }

    // An empty sid stands for the administrator, so this helper cannot send a request without a
    // session.
    HttpResult create(const nlohmann::json& body, const std::string& sid = "") {
        return server_->post_json("/api/v1/api-keys", body.dump(), session(sid.empty() ? admin_ : sid));
    }
    // Creates a key and gives the create reply.
    nlohmann::json add(const std::string& name, const std::string& company = "") {
        // The company is left out of the body when empty, but a blank one such as "   " is sent,
        // which lets a test tell the two cases apart.
        nlohmann::json body{{"name", name}};
        if (!company.empty()) body["company_id"] = company;
        auto res = create(body);
        EXPECT_EQ(res.status, 200) << res.body;
        return res.json();
    }
    // The company goes into the URL unescaped, so it must be a name that needs no escaping. The
    // same holds for revoke below.
    nlohmann::json list(const std::string& company) {
        return server_->get("/api/v1/api-keys?company_id=" + company, session(admin_)).json().at("items");
    }
    HttpResult revoke(const std::string& id, const std::string& company) {
        return server_->request(Method::delete_, "/api/v1/api-keys/" + id + "?company_id=" + company, "",
                                session(admin_));
    }
    HttpResult call(const Headers& headers, const std::string& target = integration_route) {
        return server_->get(target, headers);
    }
    // Reads the column straight from the database; a key that was never used gives the text
    // "NULL".
    std::string last_used(const std::string& id) {
        return server_->scalar("SELECT last_used_at FROM api_keys WHERE id = ?1", {id});
    }

    static TestServer* server_;
    std::string admin_;
};
TestServer* ApiKeysTest::server_ = nullptr;

TEST_F(ApiKeysTest, CreateShowsTheWholeKeyOnceAndStoresOnlyTheHashOfItsSecret) {
    // Both values are sent with blanks around them; the expectations below want "shop" and "acme",
    // so trimming happens before storage.
    const auto created = add(" shop ", " acme ");
    const auto token = created.at("token").get<std::string>();
    const auto id = created.at("id").get<std::string>();

    // The 101 characters are "zdw_" (4), the id (32), "_" (1) and the secret (64). The separator
    // is therefore at index 36 and the secret starts at 37, the offset used throughout these
    // tests.
    ASSERT_EQ(token.size(), 101u);
    EXPECT_EQ(token.substr(0, 4), "zdw_");
    EXPECT_EQ(token.substr(4, 32), id);
    EXPECT_EQ(token[36], '_');
    EXPECT_EQ(created.at("name"), "shop");
    // The display prefix holds only the first six characters of the id, followed by an ellipsis
    // written as its three UTF-8 bytes.
    EXPECT_EQ(created.at("prefix"), "zdw_" + id.substr(0, 6) + "\xe2\x80\xa6");

    EXPECT_EQ(server_->scalar("SELECT company_id || '|' || name || '|' || prefix FROM api_keys WHERE id = ?1", {id}),
              "acme|shop|" + created.at("prefix").get<std::string>());
    const auto hash = server_->scalar("SELECT hash FROM api_keys WHERE id = ?1", {id});
    EXPECT_TRUE(hash.starts_with("$argon2id$"));
    // The hash covers the secret alone, not the whole key. The fallback in each value_or is the
    // opposite of the expected answer, so a verification that ends in an error fails the test too.
    EXPECT_EQ(auth::verify_password(token.substr(37), hash).value_or(false), true);
    EXPECT_EQ(auth::verify_password(token, hash).value_or(true), false);
    // Searches for the plain secret in the stored columns, in any row, to show that it was not
    // kept next to its hash.
    EXPECT_EQ(server_->scalar("SELECT count(*) FROM api_keys WHERE hash LIKE ?1 OR prefix LIKE ?1",
                              {"%" + token.substr(37) + "%"}),
              "0");

    const auto items = list("acme");
    ASSERT_EQ(items.size(), 1u);
    // The fixed member count makes the test fail when the list starts to show something more, such
    // as the hash.
    EXPECT_EQ(items[0].size(), 6u);
    EXPECT_EQ(items[0].at("id"), id);
    EXPECT_TRUE(items[0].at("last_used_at").is_null());
    EXPECT_EQ(items[0].at("revoked"), false);
    EXPECT_EQ(items[0].dump().find(token.substr(37)), std::string::npos);
    EXPECT_EQ(list("default").size(), 0u) << "only the company's own keys";
}

TEST_F(ApiKeysTest, CreateWithoutCompanyUsesDefaultAndListsNewestFirst) {
    // A blank company must end up in the same place as a missing one, so both keys are expected in
    // the list of "default".
    const auto first = add("first", "   ");
    const auto second = add("second");
    const auto items = list("default");
    // Other tests also add keys to "default", so only a minimum is asked for. The two newest must
    // still be these, in reverse order of creation.
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[0].at("id"), second.at("id"));
    EXPECT_EQ(items[1].at("id"), first.at("id"));
}

TEST_F(ApiKeysTest, CreateRefusesAMissingOrBlankNameAndWritesNothing) {
    // The count is taken first because the shared table may already hold keys from other tests.
    const auto before = server_->scalar("SELECT count(*) FROM api_keys");
    for (const auto& body :
         {nlohmann::json::object(), nlohmann::json{{"name", ""}}, nlohmann::json{{"name", " \t "}}}) {
        const auto res = create(body);
        EXPECT_EQ(res.status, 400) << body.dump();
        EXPECT_EQ(res.body, R"({"error_key":"error.apikey.name_required"})");
    }
    EXPECT_EQ(server_->scalar("SELECT count(*) FROM api_keys"), before);
}

TEST_F(ApiKeysTest, OnlyAdministratorsManageKeys) {
    // Users created without is_admin are no administrators, which is what makes this session fit
    // for the refusals below.
    ASSERT_EQ(
        server_->post_json("/api/v1/users", R"({"username":"clerk","password":"password1"})", session(admin_)).status,
        200);
    const auto clerk = server_->login("clerk", "password1");
    const auto key = add("guarded");
    const std::string forbidden = R"({"error_key":"error.forbidden"})";

    EXPECT_EQ(create({{"name", "x"}}, clerk).body, forbidden);
    EXPECT_EQ(server_->get("/api/v1/api-keys", session(clerk)).body, forbidden);
    EXPECT_EQ(
        server_->request(Method::delete_, "/api/v1/api-keys/" + key.at("id").get<std::string>(), "", session(clerk))
            .body,
        forbidden);
    // The reply alone would not show whether the key was revoked before the refusal, so the stored
    // flag is checked as well.
    EXPECT_EQ(server_->scalar("SELECT revoked FROM api_keys WHERE id = ?1", {key.at("id").get<std::string>()}), "0");
    EXPECT_EQ(server_->get("/api/v1/api-keys").status, 401) << "no session";
}

TEST_F(ApiKeysTest, RevokeWorksWithinTheKeysCompanyOnlyAndEndsTheKey) {
    const auto key = add("till", "rev");
    const auto id = key.at("id").get<std::string>();
    const auto auth = bearer("Bearer " + key.at("token").get<std::string>());
    // The key has to work before the revocation, otherwise the 401 at the end would prove nothing.
    // This call also sets the time of use that is checked last.
    ASSERT_EQ(call(auth).status, reached);

    // A key of another company gets the same answer as an id that does not exist, so the reply
    // does not tell that the key is there.
    EXPECT_EQ(revoke(id, "other").status, 404);
    EXPECT_EQ(key_of(revoke(id, "other")), "error.not_found");
    EXPECT_EQ(key_of(revoke("nokey", "rev")), "error.not_found");
    EXPECT_EQ(call(auth).status, reached) << "a refused revoke leaves the key valid";

    EXPECT_EQ(revoke(id, "rev").body, R"({"status":"revoked"})");
    // Revoking is repeatable: a second request for an already revoked key succeeds with the same
    // reply instead of ending in "not found".
    EXPECT_EQ(revoke(id, "rev").body, R"({"status":"revoked"})") << "revoking again";
    const auto res = call(auth);
    EXPECT_EQ(res.status, 401);
    EXPECT_EQ(res.body, unauthorized);

    const auto items = list("rev");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].at("revoked"), true);
    EXPECT_FALSE(items[0].at("last_used_at").is_null()) << "revocation keeps the time of use";
}

TEST_F(ApiKeysTest, AcceptedKeyRecordsItsUseAndReachesTheRoute) {
    const auto key = add("webshop", "shop-co");
    const auto id = key.at("id").get<std::string>();
    const auto token = key.at("token").get<std::string>();
    EXPECT_EQ(last_used(id), "NULL");

    // No session needed; spaces around the key are fine; the body is not read first.
    const auto res =
        server_->request(Method::post, "/api/v1/integration/sales", "{not json",
                         {{"authorization", "Bearer   " + token + "  "}, {"content-type", "application/json"}});
    // The 400 comes from the JSON reader behind the check. The use is recorded all the same,
    // because it belongs to accepting the key and not to the success of the request.
    EXPECT_EQ(res.status, reached);
    const auto used = last_used(id);
    EXPECT_TRUE(used.ends_with("+00:00")) << used;
    // The list must show the stored time text unchanged, including its "+00:00" ending.
    EXPECT_EQ(list("shop-co").at(0).at("last_used_at"), used);
}

// Each case breaks one part of an otherwise good key, so a case that gets through points to the
// part that is not checked.
TEST_F(ApiKeysTest, EveryUnacceptableKeyGetsTheSameRefusalAndLeavesTheKeyUntouched) {
    const auto key = add("pos");
    const auto id = key.at("id").get<std::string>();
    const auto token = key.at("token").get<std::string>();
    const auto secret = token.substr(37);
    std::string upper_prefix = token;
    upper_prefix.replace(0, 3, "ZDW");
    std::string wrong_secret = token;
    // Swaps the last character for one that surely differs, so the secret keeps its length and
    // only the hash comparison can refuse it.
    wrong_secret.back() = wrong_secret.back() == '0' ? '1' : '0';

    // "Whole key as secret" guards against hashing the full token instead of its last part, and
    // "unknown id" pairs a real secret with an id that has no row.
    const std::vector<std::pair<std::string, Headers>> cases{
        {"no header", {}},
        {"tab after the scheme", bearer("Bearer\t" + token)},
        {"another scheme", bearer("Basic " + token)},
        {"bare key", bearer(token)},
        {"prefix in capitals", bearer("Bearer " + upper_prefix)},
        {"no separator after the id", bearer("Bearer zdw_" + id)},
        {"empty secret", bearer("Bearer zdw_" + id + "_")},
        {"wrong secret", bearer("Bearer " + wrong_secret)},
        {"whole key as secret", bearer("Bearer zdw_" + id + "_" + token)},
        {"unknown id", bearer("Bearer zdw_" + std::string(32, 'a') + "_" + secret)},
        {"byte outside visible ASCII", bearer("Bearer " + token + "\x80")},
    };
    for (const auto& [label, headers] : cases) {
        const auto res = call(headers);
        EXPECT_EQ(res.status, 401) << label;
        EXPECT_EQ(res.body, unauthorized) << label;
    }
    // Must come before the accepted call below, which records a use and would hide one left by the
    // refused requests.
    EXPECT_EQ(last_used(id), "NULL");
    EXPECT_EQ(call(bearer("Bearer " + token)).status, reached) << "the key itself is good";
}

// More than one authorization field presents no key, whatever the fields hold:
// each such request is refused as a bad key is, and no key counts as used.
TEST_F(ApiKeysTest, MoreThanOneAuthorizationFieldIsRefusedWhateverTheyHold) {
    const auto key = add("twice");
    const auto good = "Bearer " + key.at("token").get<std::string>();
    // A second key that is valid in its own right, so the "two live keys" case cannot be refused
    // for a bad value.
    const auto live = "Bearer " + add("another").at("token").get<std::string>();
    const auto bad = "Bearer zdw_" + std::string(32, 'a') + "_" + std::string(43, 'b');
    // The request with one field for each value, and its reply's status and body.
    auto ask = [&](const std::vector<std::string>& fields) {
        // The request is written out by hand so that the fields reach the server as separate
        // lines, in the given order.
        std::string request = std::string("GET ") + integration_route + " HTTP/1.1\r\nHost: x\r\n";
        for (const auto& field : fields) request += "Authorization: " + field + "\r\n";
        const auto reply = server_->raw(request + "Connection: close\r\n\r\n");
        // The body starts four characters after the start of the blank line. A reply without one
        // gives an empty body, which then fails the comparison with the refusal text.
        const auto head_end = reply.find("\r\n\r\n");
        return std::pair(reply.substr(0, reply.find("\r\n")),
                         head_end == std::string::npos ? "" : reply.substr(head_end + 4));
    };
    const struct {
        const char* name;
        std::vector<std::string> fields;
    } cases[] = {
        {"a good key, then a bad one", {good, bad}},
        {"a bad key, then a good one", {bad, good}},
        {"two live keys", {good, live}},
        {"the same good key twice", {good, good}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, body] = ask(c.fields);
        EXPECT_EQ(status, "HTTP/1.1 401 Unauthorized");
        EXPECT_EQ(body, unauthorized);
    }
    EXPECT_EQ(last_used(key.at("id").get<std::string>()), "NULL") << "a refused request used the key";
    // The counterpart to the refusals: the same hand-written request with a single field passes
    // the check, so the number of fields is what made the difference.
    EXPECT_EQ(ask({good}).first, "HTTP/1.1 400 Bad Request") << "one field of the good key reaches the route";
}

TEST_F(ApiKeysTest, TheSchemeIsReadWithoutRegardToCase) {
    const auto token = add("pos").at("token").get<std::string>();
    for (const auto* scheme : {"Bearer ", "bearer ", "BEARER ", "bEaReR "}) {
        EXPECT_EQ(call(bearer(scheme + token)).status, reached) << scheme;
    }
    // A scheme that only starts like it is still another scheme.
    EXPECT_EQ(call(bearer("Bearers " + token)).status, 401);
    // Without the space after the scheme, the word and the key run together and no scheme is
    // recognised.
    EXPECT_EQ(call(bearer("bearer" + token)).status, 401);
}

// A new integration route should be added to this table, since a route registered without the
// check is noticed only here.
TEST_F(ApiKeysTest, EveryIntegrationRouteCarriesTheCheckAndOtherPathsDoNot) {
    const std::vector<std::pair<Method, std::string>> routes{
        {Method::post, "/api/v1/integration/relations"},
        {Method::post, "/api/v1/integration/catalog"},
        {Method::post, "/api/v1/integration/sales"},
        {Method::get, "/api/v1/integration/sales/ref-1"},
        {Method::post, "/api/v1/integration/sales/ref-1/invoice"},
        {Method::post, "/api/v1/integration/pos/transactions"},
        {Method::post, "/api/v1/integration/pos/close"},
        {Method::get, "/api/v1/integration/pos/batch"},
    };
    const auto token = add("all-routes").at("token").get<std::string>();
    for (const auto& [verb, target] : routes) {
        EXPECT_EQ(server_->request(verb, target, "", {}).body, unauthorized) << target;
        // The routes answer an empty request in different ways, so the test only asks that the
        // answer is not the key check's 401.
        EXPECT_NE(server_->request(verb, target, "", bearer("Bearer " + token)).status, 401) << target;
    }
    EXPECT_EQ(server_->get("/api/v1/integration/unknown").status, 404) << "no route, no check";
}

// Single-user mode drops the need for a session, as the key creation below shows by sending none,
// but it does not open the integration routes.
TEST(IntegrationKeyCheck, SingleUserModeStillNeedsAKey) {
    TestServer server([](web::StartupConfig& c) { c.single_user = true; });
    EXPECT_EQ(server.get(integration_route).body, unauthorized);
    const auto created = server.post_json("/api/v1/api-keys", R"({"name":"solo"})");
    ASSERT_EQ(created.status, 200) << created.body;
    EXPECT_EQ(server.get(integration_route, bearer("Bearer " + created.json().at("token").get<std::string>())).status,
              reached);
}

// Calls require_api_key directly with a probe in place of the real handler, to see what the check
// leaves in the request for it.
TEST(IntegrationKeyCheck, HandsTheKeysCompanyToTheHandler) {
    TestServer server([](web::StartupConfig& c) { c.single_user = true; });
    const auto created = server.post_json("/api/v1/api-keys", R"({"name":"ctx","company_id":"acme"})").json();

    std::optional<integration::IntegrationCtx> seen;
    http::Handler probe = [&](const http::AppState&, http::Request& req) -> boost::asio::awaitable<http::Reply> {
        // Copies the context out while the handler runs; an empty value afterwards means that the
        // probe was not reached.
        seen = integration::integration_ctx(req);
        co_return http::empty_reply(http::status::no_content);
    };
    // The query names another company on purpose: the key belongs to "acme", and that must win
    // over what the caller asks for.
    http::HttpRequest http_request{http::verb::get, "/x?company_id=other", 11};
    http_request.set("authorization", "Bearer " + created.at("token").get<std::string>());
    http::Request request{http_request, "/x", "company_id=other", {}};
    const auto reply = run_async(integration::require_api_key(server.state(), request, probe));
    EXPECT_EQ(reply.result(), http::status::no_content);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->company_id, "acme");
}

}  // namespace
}  // namespace quorvane::testing
