// The connectors API for administrators: the catalogue, creating, reading,
// changing and deleting integrations, and their run history, with the replies
// byte for byte and the rows behind them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "auth/secret.hpp"
#include "connectors_fixture.hpp"
#include "support/test_server.hpp"
#include "http/app_state.hpp"

namespace quorvane::testing {
namespace {

// A version 4 UUID in lower case: the third group starts with the version digit 4, the fourth with
// one of 8, 9, a or b for the variant.
const std::regex uuid(R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");

// Adds direct looks at the stored row to the shared fixture, so a test can check what the API
// leaves out of its replies.
class IntegrationsTest : public ConnectorsTest {
protected:
    // The column is pasted into the SQL as it stands, which lets tests pass a whole expression
    // such as several columns joined with '|'; company and id are bound as parameters. An SQL NULL
    // comes back as the text "NULL".
    std::string stored(const std::string& column, const std::string& id) {
        return server_->scalar(fmt::format("SELECT {} FROM integrations WHERE company_id = ?1 AND id = ?2", column),
                               {company_, id});
    }
    // Uses the running server's own key, since the credentials were protected with it.
    std::string revealed_credentials(const std::string& id) {
        return auth::reveal_secret(server_->state().secret_key, stored("credentials_enc", id));
    }
};

TEST_F(IntegrationsTest, TheCatalogueListsTheFiveKindsWithTheirFields) {
    auto res = server_->get("/api/v1/integrations/catalog");
    ASSERT_EQ(res.status, 200) << res.body;
    std::string kinds;
    const auto catalogue = res.json();
    // Folds an entry into kind:category:status:implemented, so one comparison covers the number of
    // entries, their order and these four members. Lightspeed shows that beta status and being
    // implemented are separate things.
    for (const auto& item : catalogue.at("items"))
        kinds += fmt::format("{}:{}:{}:{} ", item.at("kind").get<std::string>(), item.at("category").get<std::string>(),
                             item.at("status").get<std::string>(), item.at("implemented").get<bool>());
    EXPECT_EQ(kinds,
              "woocommerce:webshop:available:true shopify:webshop:available:true lightspeed:pos:beta:true "
              "mollie:payment:available:true stripe:payment:available:true ");
    // Searched in the raw body, because parsing it would lose the member order and would not show
    // how the text was written.
    EXPECT_NE(res.body.find(R"({"help_key":"conn.help.api_base","kind":"url","label_key":"conn.field.api_base",)"
                            R"("name":"api_base","secret":false})"),
              std::string::npos);
    EXPECT_NE(res.body.find(R"({"kind":"text","label_key":"conn.field.consumer_key","name":"consumer_key",)"
                            R"("secret":false})"),
              std::string::npos);
    EXPECT_NE(res.body.find(R"("label_key":"conn.field.shop_url")"), std::string::npos);
    EXPECT_TRUE(res.body.starts_with(R"({"items":[{"category":"webshop","config_fields":)")) << res.body;
    // The catalogue shares its path shape with a single integration, which does take PUT and
    // DELETE. These must answer 405 and not treat "catalog" as an integration's id.
    EXPECT_EQ(server_->request(Method::put, "/api/v1/integrations/catalog").status, 405);
    EXPECT_EQ(server_->request(Method::delete_, "/api/v1/integrations/catalog").status, 405);
}

TEST_F(IntegrationsTest, CreateStoresTrimmedNameDefaultsAndNoCredentialsForBlankOnes) {
    // The blanks around the company id and the name are trimmed, and the interval of -10 becomes
    // 0. The credentials hold one blank text and a number; the number alone does not make them
    // worth storing.
    auto res = server_->post_json("/api/v1/integrations",
                                  fmt::format(R"({{"company_id":"  {}  ","provider":"mollie","name":"  Betalingen  ",)"
                                              R"("sync_interval_minutes":-10,"credentials":{{"api_key":"  ","n":5}}}})",
                                              company_));
    ASSERT_EQ(res.status, 200) << res.body;
    const auto id = res.json().at("id").get<std::string>();
    EXPECT_TRUE(std::regex_match(id, uuid)) << id;
    EXPECT_EQ(res.body, fmt::format(R"({{"id":"{}","status":"created"}})", id));
    // Joining with || gives NULL as soon as one part is NULL, so "null" in the result is the JSON
    // text stored for a missing config, not an SQL NULL.
    EXPECT_EQ(stored("name || '|' || config_json || '|' || active || '|' || sync_interval_minutes", id),
              "Betalingen|null|1|0");
    // Here it is a real SQL NULL: no protected text is stored for credentials that are blank.
    EXPECT_EQ(stored("credentials_enc", id), "NULL");
    // The fraction is absent or has exactly 3, 6 or 9 digits, and the offset is written as +00:00,
    // not as Z.
    EXPECT_TRUE(std::regex_match(stored("created_at", id),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));

    // The list entry has no member for credentials, not even one saying that they are missing.
    auto list = server_->get(at("integrations"));
    EXPECT_EQ(list.body, fmt::format(R"({{"items":[{{"active":true,"config":null,"id":"{}","last_note":null,)"
                                     R"("last_status":null,"last_sync_at":null,"name":"Betalingen","provider":"mollie",)"
                                     R"("provider_label":"conn.mollie","sync_interval_minutes":0}}]}})",
                                     id));
}

TEST_F(IntegrationsTest, CreateChecksKindBeforeName) {
    // The provider must match exactly, without trimming or folding case, unlike the name, which is
    // trimmed before it is tested for being empty. The body {} lacks both and gets the provider's
    // error, which fixes the order of the checks.
    const struct {
        const char* body;
        const char* key;
    } cases[] = {
        {R"({"provider":"Mollie","name":"x"})", "error.connector.unknown"},
        {R"({"provider":"mollie ","name":"x"})", "error.connector.unknown"},
        {R"({})", "error.connector.unknown"},
        {R"({"provider":"shopify"})", "error.connector.name_required"},
        {R"({"provider":"shopify","name":" \t "})", "error.connector.name_required"},
    };
    for (const auto& c : cases) {
        auto res = server_->post_json(at("integrations"), c.body);
        EXPECT_EQ(res.status, 400) << c.body;
        EXPECT_EQ(res.body, fmt::format(R"({{"error_key":"{}"}})", c.key)) << c.body;
    }
    // A refused request must leave no row behind.
    EXPECT_EQ(count("integrations"), "0");
    // A number where a boolean belongs is refused with 422 before the provider is looked at: this
    // body has no provider either, yet it does not get the 400 of the cases above.
    EXPECT_EQ(server_->post_json("/api/v1/integrations", R"({"active":1})").status, 422);
}

TEST_F(IntegrationsTest, TheWholeCredentialsObjectIsStoredProtectedAndNeverShown) {
    const auto id = create("mollie", "{}", R"({"b":"","api_key":" live_x ","n":1})");
    EXPECT_TRUE(stored("credentials_enc", id).starts_with("enc:"));
    // One text that is not blank is enough to keep the whole object: the empty "b" and the number
    // stay, and the blanks around the key's value are not trimmed. Members come out sorted, so
    // api_key now precedes b.
    EXPECT_EQ(revealed_credentials(id), R"({"api_key":" live_x ","b":"","n":1})");
    EXPECT_EQ(server_->get(at("integrations/" + id)).body.find("live_x"), std::string::npos);
    EXPECT_EQ(server_->get(at("integrations")).body.find("enc:"), std::string::npos);
}

TEST_F(IntegrationsTest, UpdateReplacesSettingsAndKeepsCredentialsUnlessNewOnesCome) {
    // The interval of 15 is set so that the update below, which does not mention it, can show that
    // it falls back to 0.
    const auto id = create("mollie", R"({"api_base":"x"})", R"({"api_key":"old"})", R"("sync_interval_minutes":15)");
    const auto before = stored("credentials_enc", id);
    auto res = server_->send_json(
        Method::put, "/api/v1/integrations/" + id,
        fmt::format(R"({{"company_id":"{}","name":" N ","provider":"stripe","config":{{"b":1,"a":{{"d":true,"c":null}}}},)"
                    R"("credentials":{{"api_key":"  "}},"active":false}})",
                    company_));
    EXPECT_EQ(res.body, fmt::format(R"({{"id":"{}","status":"updated"}})", id));
    // The provider stays mollie although the body asks for stripe. The config is replaced and
    // written with sorted members at both levels.
    EXPECT_EQ(stored("name || '|' || provider || '|' || config_json || '|' || active || '|' || sync_interval_minutes", id),
              R"(N|mollie|{"a":{"c":null,"d":true},"b":1}|0|0)");
    // Compares the protected text itself: blank credentials leave the column untouched.
    EXPECT_EQ(stored("credentials_enc", id), before);

    server_->send_json(Method::put, "/api/v1/integrations/" + id,
                       fmt::format(R"({{"company_id":"{}","name":"N","credentials":{{"api_key":"new"}}}})", company_));
    EXPECT_EQ(revealed_credentials(id), R"({"api_key":"new"})");
    // The config and active were not sent, so they return to their defaults: the JSON text null,
    // and 1 although the update before had switched the integration off. A client must send all
    // the settings it wants to keep.
    EXPECT_EQ(stored("config_json || active", id), "null1");

    auto blank = server_->send_json(Method::put, "/api/v1/integrations/" + id,
                                    fmt::format(R"({{"company_id":"{}","name":"  "}})", company_));
    EXPECT_EQ(blank.body, R"({"error_key":"error.connector.name_required"})");
    // The id exists, but not for the company in the body. New credentials and a new name are sent
    // along so that the checks after it would notice a write.
    auto elsewhere = server_->send_json(Method::put, "/api/v1/integrations/" + id,
                                        R"({"company_id":"other","name":"X","credentials":{"api_key":"z"}})");
    EXPECT_EQ(elsewhere.status, 404);
    EXPECT_EQ(revealed_credentials(id), R"({"api_key":"new"})");
    EXPECT_EQ(stored("name", id), "N");
}

TEST_F(IntegrationsTest, ShowAndDeleteWorkPerCompanyAndRunsOutliveTheIntegration) {
    // Credentials may also be the JSON value null instead of an object.
    const auto id = create("shopify", R"({"base_url":"https://s"})", "null");
    EXPECT_EQ(server_->get(at("integrations/" + id)).json().at("provider_label"), "conn.shopify");
    EXPECT_EQ(server_->get("/api/v1/integrations/" + id).status, 404);  // company default has no such one
    // The run is written straight into the table, so no shop has to be reached to get a history.
    server_->exec(
        "INSERT INTO integration_runs (company_id, id, integration_id, started_at, finished_at, status, processed, "
        "skipped, note) VALUES (?1, 'r1', ?2, '2025-01-01T10:00:00+00:00', '2025-01-01T10:00:01+00:00', 'ok', 3, 1, "
        "NULL)",
        {company_, id});
    auto gone = server_->request(Method::delete_, at("integrations/" + id));
    EXPECT_EQ(gone.body, R"({"status":"deleted"})");
    // Deleting a second time is answered as not found, not as another success.
    EXPECT_EQ(server_->request(Method::delete_, at("integrations/" + id)).body, R"({"error_key":"error.not_found"})");
    EXPECT_EQ(server_->get(at("integrations/" + id)).status, 404);
    // The history is found by integration id without needing the integration itself, so it stays
    // readable after the integration answers 404.
    EXPECT_EQ(server_->get(at("integrations/" + id + "/runs")).body,
              R"({"items":[{"finished_at":"2025-01-01T10:00:01+00:00","note":null,"processed":3,"skipped":1,)"
              R"("started_at":"2025-01-01T10:00:00+00:00","status":"ok"}]})");
}

TEST_F(IntegrationsTest, TheRunHistoryShowsTheNewestFifty) {
    // Sixty runs, one a minute from 10:00 to 10:59. The newest fifty are minutes 59 down to 10, so
    // the ten oldest fall away. No integration i1 is created, as the history does not need one.
    for (int i = 0; i < 60; ++i)
        server_->exec(
            "INSERT INTO integration_runs (company_id, id, integration_id, started_at, finished_at, status, note) "
            "VALUES (?1, ?2, 'i1', ?3, ?3, 'error', 'error.connector.unreachable')",
            {company_, "r" + std::to_string(i), fmt::format("2025-01-01T10:{:02}:00+00:00", i)});
    auto items = server_->get(at("integrations/i1/runs")).json().at("items");
    ASSERT_EQ(items.size(), 50u);
    EXPECT_EQ(items.front().at("started_at"), "2025-01-01T10:59:00+00:00");
    EXPECT_EQ(items.back().at("started_at"), "2025-01-01T10:10:00+00:00");
    // An id without runs gives an empty list, not an error.
    EXPECT_EQ(server_->get(at("integrations/none/runs")).body, R"({"items":[]})");
}

TEST(IntegrationsAccessTest, OnlyAdministratorsAndTheBodyIsReadFirst) {
    // Has a server of its own instead of the fixture's shared single-user one, because it needs
    // two users with different rights.
    TestServer server;
    const auto admin = session(server.login());
    // No role is given, and the checks below rely on such a user not being an administrator.
    server.post_json("/api/v1/users", R"({"username":"clerk","password":"password1"})", admin);
    const auto clerk = session(server.login("clerk", "password1"));
    const std::string forbidden = R"({"error_key":"error.forbidden"})";
    EXPECT_EQ(server.get("/api/v1/integrations/catalog", clerk).body, forbidden);
    EXPECT_EQ(server.get("/api/v1/integrations", clerk).body, forbidden);
    EXPECT_EQ(server.post_json("/api/v1/integrations", R"({"provider":"mollie","name":"x"})", clerk).body, forbidden);
    // There is no integration x, yet the answer is forbidden rather than not found: rights are
    // checked before the lookup, so the reply does not tell a clerk which ids exist.
    EXPECT_EQ(server.post_json("/api/v1/integrations/x/sync", "{}", clerk).body, forbidden);
    EXPECT_EQ(server.get("/api/v1/integrations/x/runs", clerk).body, forbidden);
    // The broken body gives 400 where a readable one from the same user gave forbidden, because
    // the body is parsed before the rights are checked.
    EXPECT_EQ(server.post_json("/api/v1/integrations", "{", clerk).status, 400);
    EXPECT_EQ(server.get("/api/v1/integrations").status, 401);
    // Neither the refused create nor the refused sync has left a row.
    EXPECT_EQ(server.scalar("SELECT COUNT(*) FROM integrations"), "0");
    EXPECT_EQ(server.scalar("SELECT COUNT(*) FROM integration_runs"), "0");
    EXPECT_EQ(server.get("/api/v1/integrations/catalog", admin).status, 200);
}

}  // namespace
}  // namespace quorvane::testing
