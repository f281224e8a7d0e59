// POST /api/v1/webhooks/test against a local receiver: one signed ping, the
// attempts of an event delivery, and the reply `delivered`.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "auth/secret.hpp"
#include "support/company_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/webhook_receiver.hpp"
#include "webhooks/service.hpp"
#include "http/app_state.hpp"

namespace quorvane::testing {
namespace {

class WebhookTestEndpoint : public CompanyTest {
protected:
    // Writes the row by SQL, so the value is stored exactly as given: a blank URL, a plain secret
    // or one encrypted under another key.
    void set(const std::string& company, const std::string& key, const std::string& value) {
        server_->exec("INSERT OR REPLACE INTO settings (company_id, key, value, description) VALUES (?1, ?2, ?3, '')",
                      {company, key, value});
    }
    HttpResult ping(const std::string& query) { return server_->post_json("/api/v1/webhooks/test" + query, "{}"); }
    // Names the fixture's company; tests of other companies or of trimming pass their own query.
    HttpResult ping() { return ping("?company_id=" + company_); }
};

TEST_F(WebhookTestEndpoint, SendsOneSignedPingAndAnswersDelivered) {
    WebhookReceiver receiver({204});
    set(company_, "webhook_url", receiver.url("/hook"));
    set(company_, "webhook_secret", "s3cret");

    auto res = ping();
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, R"({"delivered":true})");
    auto got = receiver.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/hook");
    EXPECT_EQ(got[0].header("X-Quorvane-Attempt"), "1");
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
    // Recomputed over the bytes that arrived, so a body changed after signing would fail here.
    EXPECT_EQ(got[0].header("X-Quorvane-Signature"), "sha256=" + webhooks::sign_webhook("s3cret", got[0].body));
    // The fraction has no digits or exactly 3, 6 or 9, so `12.250` matches and `12.25` does not;
    // the offset is `+00:00`, not `Z`.
    EXPECT_TRUE(std::regex_match(
        got[0].body, std::regex(R"(\{"event":"ping","occurred_at":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00"\})")))
        << got[0].body;
}

TEST_F(WebhookTestEndpoint, ARefusingReceiverGetsThreeIdenticalAttemptsAndTheReplyIsNotDelivered) {
    WebhookReceiver receiver({500});
    set(company_, "webhook_url", receiver.url("/hook"));

    // The reply comes only after the last attempt, so the receiver's list is complete without
    // waiting.
    auto res = ping();
    EXPECT_EQ(res.body, R"({"delivered":false})");
    auto got = receiver.received();
    ASSERT_EQ(got.size(), 3u);
    // Attempts count from 1, so index 0 expects "1". Equal bodies mean that `occurred_at` is not
    // renewed between attempts.
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].header("X-Quorvane-Attempt"), std::to_string(i + 1));
        EXPECT_EQ(got[i].body, got[0].body);
        EXPECT_EQ(got[i].header("X-Quorvane-Signature"), got[0].header("X-Quorvane-Signature"));
    }
    // No secret: the empty key.
    EXPECT_EQ(got[0].header("X-Quorvane-Signature"), "sha256=" + webhooks::sign_webhook("", got[0].body));
}

TEST_F(WebhookTestEndpoint, ReadsTheSettingsOfTheTrimmedCompanyWithTheDefaultAsFallback) {
    WebhookReceiver receiver({200});
    // Encrypted under the server's own key, so the ping must be signed with "plain-key" and not
    // with the stored text.
    const std::string protected_secret = auth::encrypt_secret(server_->state().secret_key, "plain-key").value();
    set("default", "webhook_url", receiver.url("/default"));
    set(company_, "webhook_secret", protected_secret);

    // `%20` decodes to a space on each side. The URL alone would not prove the trimming, because
    // the default serves any company without its own; the signature does, because the secret
    // belongs to the trimmed name.
    EXPECT_EQ(ping("?company_id=%20" + company_ + "%20").body, R"({"delivered":true})");
    auto got = receiver.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].target, "/default");
    EXPECT_EQ(got[0].header("X-Quorvane-Signature"), "sha256=" + webhooks::sign_webhook("plain-key", got[0].body));
    // The default row is a fallback for other companies, so on a server that outlives this test it
    // would give the unconfigured companies below a URL.
    server_->exec("DELETE FROM settings WHERE company_id = 'default' AND key = 'webhook_url'");
}

TEST_F(WebhookTestEndpoint, NothingIsSentWithoutAUsableConfiguration) {
    LogCapture log;
    WebhookReceiver receiver({204});
    auth::SecretKey other{};
    // Differs from the server's key, so what is encrypted under it cannot be revealed.
    other.fill(0x07);
    set("blank" + company_, "webhook_url", " \t ");
    set("rekeyed" + company_, "webhook_url", receiver.url("/hook"));
    set("rekeyed" + company_, "webhook_secret", auth::encrypt_secret(other, "lost").value());

    // A blank URL, an unreadable secret and no rows at all give the same 400; the reply does not
    // tell them apart.
    for (std::string company : {"blank" + company_, "rekeyed" + company_, "none" + company_}) {
        auto res = ping("?company_id=" + company);
        EXPECT_EQ(res.status, 400) << company;
        EXPECT_EQ(res.body, R"({"error_key":"error.webhook.not_configured"})") << company;
    }
    // The rekeyed company has a usable URL for this receiver, so an empty list shows that an
    // unreadable secret stops the send instead of signing with an empty key.
    EXPECT_TRUE(receiver.received().empty());
    // The secret that cannot be revealed is the one reason worth a line.
    EXPECT_NE(log.text().find(" WARN quorvane_api::webhooks: webhook_secret of company rekeyed" + company_ +
                              " cannot be revealed; no webhook sent"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(server_->request(Method::get, "/api/v1/webhooks/test").status, 405);
}

// Runs on a server of its own and sends no `company_id`, so the ping uses the URL stored for
// "default".
TEST(WebhookTestAccess, OnlyAnAdministratorMayPing) {
    WebhookReceiver receiver({204});
    TestServer server;
    server.exec("INSERT INTO settings (company_id, key, value, description) VALUES ('default', 'webhook_url', ?1, '')",
                {receiver.url("/hook")});
    const auto admin = server.login();
    // Created without naming a role, which leaves bob logged in but not an administrator.
    auto created = server.post_json("/api/v1/users", R"({"username":"bob","password":"Bobs-pass-1"})", session(admin));
    ASSERT_EQ(created.status, 200) << created.body;
    const auto bob = server.login("bob", "Bobs-pass-1");

    auto refused = server.post_json("/api/v1/webhooks/test", "", session(bob));
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, R"({"error_key":"error.forbidden"})");
    // No session gives 401, while a session without the right gives 403.
    EXPECT_EQ(server.post_json("/api/v1/webhooks/test", "").status, 401);
    // Must be checked before the administrator's ping, which does reach the receiver.
    EXPECT_TRUE(receiver.received().empty());
    EXPECT_EQ(server.post_json("/api/v1/webhooks/test", "", session(admin)).body, R"({"delivered":true})");
}

}  // namespace
}  // namespace quorvane::testing
