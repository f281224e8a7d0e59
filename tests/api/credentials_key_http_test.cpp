// Stored credentials after the key file was swapped: an installation stores its
// credentials through the branding and the connectors, is stopped, and starts
// again with another key file (a database moved without its key). Nothing may
// then go out with a credential that does not open: no log-in with an empty
// password, no call without its token. Start-up says how many cannot be opened,
// and the installation's own key (its file, or QUORVANE_SECRET) opens them again.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/log_capture.hpp"
#include "support/smtp_server.hpp"
#include "support/test_server.hpp"
#include "support/webhook_receiver.hpp"

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;

// The error_key of a JSON refusal; "" for any other reply (a PDF, a fill's text).
std::string refusal_of(const HttpResult& res) {
    // With exceptions switched off, text that is not JSON gives a discarded value, for which
    // is_object() is false.
    auto body = nlohmann::json::parse(res.body, nullptr, false);
    return body.is_object() ? body.value("error_key", "") : "";
}

// Has the same length as an installation's own key file, 64 characters, so what differs is the key
// and not its form.
constexpr std::string_view another_key = "1f2e3d4c5b6a79881f2e3d4c5b6a79881f2e3d4c5b6a79881f2e3d4c5b6a7988";

// A use of a stored credential: the request that makes it, the peer it would
// reach, and what is answered when the credential does not open.
struct CredentialUseCase {
    std::string name;
    // Takes the server and the integration id as arguments, so that one case works on whichever
    // server is running.
    std::function<HttpResult(TestServer&, const std::string& integration)> request;
    // Counts what the peer has received so far. The tests call it before and after the request and
    // compare.
    std::function<std::size_t()> peer_requests;
    std::string refusal;       // the error_key of the refusal
    std::string warn_setting;  // the setting the WARN line names
};

// Each test begins with a stopped installation: SetUp has run a first start, stored the
// credentials under its key and shut it down. The test then puts a key file in place, if it wants
// another one, and calls start() on the same database.
class CredentialsUnderAnotherKey : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir();
        start();
        store_credentials();
        // Stopped here so that a test can replace the key file before the next start reads it.
        server_.reset();
    }
    void TearDown() override {
        // The server goes first, as its database lies in the directory that is removed next.
        server_.reset();
        fs::remove_all(dir_);
    }

    // Each start uses the same directory, so the database and key file carry over between starts.
    // Without a secret the key file decides which credentials open.
    void start(std::optional<std::string> secret = std::nullopt) {
        server_.emplace([&](web::StartupConfig& c) {
            c.database_url = "sqlite:" + (dir_ / "quorvane.db").string();
            c.single_user = true;
            c.secret = secret;
        });
    }
    TestServer& server() { return *server_; }
    fs::path key_file() const { return dir_ / "secret.key"; }

    // Binary mode keeps the bytes as they are, so the key can later be written back unchanged.
    static std::string read_file(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void write_file(const fs::path& path, std::string_view text) {
        // The temporary stream closes at the end of the statement, so the whole text is in the
        // file before a following start().
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    // Every credential the server keeps, each stored by its own writer (so
    // protected under the key of this first start), with the peers beside them.
    void store_credentials() {
        // The relation, invoice and line give the e-mail, payment link and template engine
        // requests an existing invoice to work on, inv-a.
        server().exec(
            "INSERT INTO relations (company_id, id, name, email) VALUES ('default', 'R1', 'Jansen', "
            "'jansen@example.test')");
        server().exec(
            "INSERT INTO invoices (company_id, id, number, relation_id, issue_date, due_date, currency, status, "
            "prices_include_vat, kind) VALUES ('default', 'inv-a', '2026-0001', 'R1', '2026-03-01', '2026-03-31', "
            "'EUR', 'sent', 0, 'invoice')");
        server().exec(
            "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, unit, unit_price, "
            "vat, line_type) VALUES ('default', 'inv-a', 1, 'Advies', '10', 'uur', '100.00', 'standard', 'item')");
        // Five of these values are credentials: smtp_password, mollie_api_key, ledger_api_token,
        // nodl_api_token and webhook_secret. With the connector's they make the six that the
        // start-up test expects, so a credential added here changes that count.
        const nlohmann::json branding = {
            {"smtp_host", "127.0.0.1"},
            {"smtp_port", std::to_string(smtp_.port())},
            {"smtp_starttls", "false"},
            {"smtp_username", "user"},
            {"smtp_password", "pw"},
            {"smtp_from_email", "noreply@example.test"},
            {"payment_provider", "mollie"},
            {"mollie_api_key", "test_abc"},
            {"ledger_url", ledger_.url("")},
            {"ledger_api_token", "ledger-token"},
            {"nodl_url", engine_.url("")},
            {"nodl_api_token", "engine-token"},
            {"webhook_url", hooks_.url("/hook")},
            {"webhook_secret", "s3cret"},
        };
        auto saved = server().send_json(Method::put, "/api/v1/branding", branding.dump());
        ASSERT_EQ(saved.status, 200) << saved.body;
        auto created =
            server().post_json("/api/v1/integrations",
                               fmt::format(R"({{"provider":"woocommerce","name":"Winkel","config":{{"base_url":"{}"}},)"
                                           R"("credentials":{{"consumer_key":"ck","consumer_secret":"cs"}}}})",
                                           shop_.url("")));
        ASSERT_EQ(created.status, 200) << created.body;
        // The server chooses the id, which the connector's requests and the expected warning need
        // later.
        integration_ = created.json().at("id").get<std::string>();
    }

    // Call this after SetUp, because the connector's expected warning copies integration_ at that
    // moment. The counters refer to the fixture's peers, so the cases must not outlive the
    // fixture.
    std::vector<CredentialUseCase> uses() {
        // The target is captured by value, since the returned function is used after this call has
        // ended.
        auto post = [](std::string target) {
            return [target](TestServer& s, const std::string&) { return s.post_json(target, "{}"); };
        };
        auto received = [](WebhookReceiver& peer) { return [&peer] { return peer.received().size(); }; };
        // The payment link has no peer in this fixture, so its counter stays at zero and its
        // refusal and warning carry the check.
        return {
            {"e-mail", post("/api/v1/invoices/inv-a/email"), [this] { return smtp_.messages().size(); },
             "error.delivery.failed", "smtp_password"},
            {"payment link", post("/api/v1/invoices/inv-a/payment-link"), [] { return std::size_t{0}; },
             "error.pay.not_configured", "mollie_api_key"},
            {"bookkeeping", [](TestServer& s, const std::string&) { return s.get("/api/v1/ledger/test"); },
             received(ledger_), "error.ledger.unreachable", "ledger_api_token"},
            {"template engine", [](TestServer& s, const std::string&) { return s.get("/api/v1/invoices/inv-a/nodl"); },
             received(engine_), "error.nodl.unreachable", "nodl_api_token"},
            {"connector",
             [](TestServer& s, const std::string& id) {
                 return s.post_json("/api/v1/integrations/" + id + "/test", "{}");
             },
             received(shop_), "error.connector.unreachable", "credentials of integration " + integration_},
            {"webhook", post("/api/v1/webhooks/test"), received(hooks_), "error.webhook.not_configured",
             "webhook_secret"},
        };
    }

    fs::path dir_;
    // Optional, so that a test can stop the server and start another within one fixture. The peers
    // below are destroyed before this member, but TearDown has already stopped the server by then.
    std::optional<TestServer> server_;
    std::string integration_;
    SmtpServer smtp_{SmtpServer::Mode::auth};
    WebhookReceiver ledger_{{200}};
    WebhookReceiver engine_{{200}};
    WebhookReceiver shop_{{200}};
    WebhookReceiver hooks_{{204}};
};

TEST_F(CredentialsUnderAnotherKey, NothingGoesOutWithACredentialThatDoesNotOpenAndEachUseSaysWhichOne) {
    write_file(key_file(), another_key);
    // Created before the start, so the lines written during start-up are captured too.
    LogCapture log;
    start();
    for (const auto& use : uses()) {
        SCOPED_TRACE(use.name);
        // A count taken before the request leaves out whatever the peer received earlier.
        const auto before = use.peer_requests();
        auto res = use.request(server(), integration_);
        EXPECT_EQ(res.status, 400) << res.body;
        EXPECT_EQ(refusal_of(res), use.refusal);
        EXPECT_EQ(use.peer_requests(), before) << "a request went out without its credential";
        EXPECT_NE(log.text().find(use.warn_setting + " of company default cannot be revealed; "), std::string::npos)
            << log.text();
    }
    // No credential may appear in the log in plain text. The connector's secret is searched for
    // with its JSON key, because "cs" alone could turn up in ordinary words.
    for (const char* secret : {"pw", "test_abc", "ledger-token", "engine-token", "s3cret", "consumer_secret\":\"cs"})
        EXPECT_EQ(log.text().find(secret), std::string::npos) << secret;
    EXPECT_NE(log.text().find("opgeslagen SMTP-wachtwoord is met de sleutel van deze installatie niet te lezen"),
              std::string::npos)
        << log.text();
}

TEST_F(CredentialsUnderAnotherKey, ARunOfAConnectorIsRecordedAsFailedWithTheReason) {
    write_file(key_file(), another_key);
    start();
    auto res = server().post_json("/api/v1/integrations/" + integration_ + "/sync", "{}");
    EXPECT_EQ(refusal_of(res), "error.connector.unreachable");
    // Holds for the whole test, so storing the integration in SetUp did not call the shop either.
    EXPECT_TRUE(shop_.received().empty());
    // Status and note are joined into one text, so a single comparison covers both the failure and
    // its reason.
    EXPECT_EQ(server().scalar("SELECT status || ': ' || note FROM integration_runs WHERE integration_id = ?1",
                              {integration_}),
              "error: error.connector.unreachable (opgeslagen inloggegevens zijn met de sleutel van deze "
              "installatie niet te lezen)");
}

TEST_F(CredentialsUnderAnotherKey, StartUpCountsTheCredentialsThatDoNotOpenUntilTheInstallationsKeyIsBack) {
    // Read before the loop, which overwrites the file.
    const std::string own_key = read_file(key_file());
    ASSERT_EQ(own_key.size(), 64u);
    const std::string warning = "stored credential(s) cannot be opened with the key in use";
    struct Start {
        std::string name;
        std::string key_file;
        std::optional<std::string> secret;
        std::string expected;  // the count the WARN line gives, "" for no line
    };
    // The third and fourth starts show that QUORVANE_SECRET goes before the key file: a wrong
    // secret beside the right file gives six, and the right secret beside a wrong file gives none.
    // That last secret ends in a line feed, which must not matter. The second start also shows
    // that running with a wrong key leaves the stored credentials intact.
    const std::vector<Start> starts = {
        {"another key file", std::string(another_key), std::nullopt, "6 " + warning},
        {"the installation's key file back", own_key, std::nullopt, ""},
        {"another QUORVANE_SECRET", own_key, std::string(another_key), "6 " + warning},
        {"the key file's digits as QUORVANE_SECRET", std::string(another_key), own_key + "\n", ""},
    };
    for (const auto& s : starts) {
        SCOPED_TRACE(s.name);
        write_file(key_file(), s.key_file);
        // A new capture for each start, so a warning from the previous one cannot be mistaken for
        // this one's.
        LogCapture log;
        start(s.secret);
        if (s.expected.empty()) {
            EXPECT_EQ(log.text().find(warning), std::string::npos) << log.text();
            // A missing warning alone would prove little. Sending an e-mail shows that the stored
            // password really opens.
            EXPECT_EQ(server().post_json("/api/v1/invoices/inv-a/email", "{}").status, 200);
        } else {
            EXPECT_NE(log.text().find(" WARN quorvane: " + s.expected +
                                      "; nothing is sent with them until the "
                                      "server runs with the key they were stored under: this installation's key "
                                      "file (" +
                                      key_file().string() + ") or its QUORVANE_SECRET"),
                      std::string::npos)
                << log.text();
        }
        // Stops the server before the next round replaces its key file.
        server_.reset();
    }
}

TEST_F(CredentialsUnderAnotherKey, UnderTheirOwnKeyEveryUseReachesItsPeer) {
    // The key file from the first start is untouched, so this start uses the key the credentials
    // were stored under.
    start();
    for (const auto& use : uses()) {
        SCOPED_TRACE(use.name);
        const auto before = use.peer_requests();
        auto res = use.request(server(), integration_);
        // What the peer's answer leads to is left open. The check is that the request does not end
        // in the refusal for an unopened credential.
        EXPECT_NE(refusal_of(res), use.refusal) << res.body;
        if (use.name != "payment link") {
            EXPECT_GT(use.peer_requests(), before) << res.body;
        }
    }
    ASSERT_EQ(smtp_.messages().size(), 1u);
    // The mail server was given the original password, so it came out of storage unchanged.
    EXPECT_EQ(smtp_.messages()[0]["auth"][2], "pw");
}

}  // namespace
}  // namespace quorvane::testing
