/*
 * Checks webhook signing, payload text, configuration lookup and background delivery, the last two
 * against a migrated SQLite database and local HTTP receivers. The fixture stores settings rows
 * that the lookup reads by company, with "default" as fallback. `emit_event` returns at once, and
 * the delivery then finds its target, signs the body and posts it, with retries, while the
 * fixture's thread pool runs. `settle()` joins that pool, so final requests and log lines are read
 * after it, and nothing more can be emitted in that test.
 */
#include "webhooks/service.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/thread_pool.hpp>
#include <fmt/format.h>

#include "support/webhook_receiver.hpp"
#include "auth/secret.hpp"
#include "records/json_writer.hpp"
#include "storage/migrations.hpp"
#include "storage/pool.hpp"
#include "storage/settings.hpp"
#include "support/log_capture.hpp"
#include "support/run_async.hpp"

namespace quorvane::webhooks {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::ReceivedRequest;
using quorvane::testing::WebhookReceiver;

// The product's attempts, with waits short enough for a test.
constexpr DeliveryOptions quick{.attempts = 3, .request_timeout = 5'000ms, .retry_step = 1ms};

// The base that tests alter one field at a time. It carries no total, which is passed to
// `invoice_event_data` separately, and its id is the one the `external_refs` rows point to.
records::Invoice sample_invoice() {
    records::Invoice invoice;
    invoice.company_id = "default";
    invoice.id = "inv-1";
    invoice.kind = records::DocKind::invoice;
    invoice.number = "F2024-0007";
    invoice.status = records::InvoiceStatus::sent;
    return invoice;
}

// 2024-03-01 10:11:12 UTC plus `fraction`.
std::chrono::system_clock::time_point moment(std::chrono::nanoseconds fraction) {
    using namespace std::chrono;
    // The cast cuts nanoseconds down to the system clock's own tick. A fraction of 250ms gives
    // 10:11:12.250, and 0ns gives a whole second.
    return sys_days{year{2024} / 3 / 1} + 10h + 11min + 12s + duration_cast<system_clock::duration>(fraction);
}

TEST(SignWebhook, IsHmacSha256InLowerCaseHexOverTheExactBytes) {
    struct Case {
        std::string secret;
        std::string body;
        std::string expected;
    };
    // The SHA-256 block is 64 bytes, so the keys of 64 and 65 bytes lie on either side of the
    // point where key handling changes. An empty secret is a valid key too, and has a fixed
    // signature.
    const std::vector<Case> cases = {
        {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        // A key of exactly one block is used as it is; a longer one is hashed first.
        {std::string(64, 'k'), "{\"event\":\"ping\"}", "ea59a1f33f2684ce41a116aa616676f0577a99980a138f57d71bae86b2372757"},
        {std::string(65, 'k'), "{\"event\":\"ping\"}", "4bc579c7ee95a835ae9daca30a6200e447329c382db7ab84b43c9b8ba4b3562b"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    // The secret's length names the failing case, since each one differs: 0, 4, 64, 65 or 131.
    for (const auto& c : cases) EXPECT_EQ(sign_webhook(c.secret, c.body), c.expected) << c.secret.size();
}

TEST(WebhookPayload, WritesExactlyTheEightMembersInNameOrder) {
    records::Invoice draft = sample_invoice();
    // An invoice without a number must still write the member, as null.
    draft.number.reset();
    records::Invoice credit = sample_invoice();
    credit.kind = records::DocKind::credit_note;
    credit.status = records::InvoiceStatus::paid;

    struct Case {
        std::string name;
        nlohmann::json data;
        std::optional<std::string> external_ref;
        std::chrono::nanoseconds fraction;
        std::string expected;
    };
    // A total keeps the digits it was given: "121.00" stays with two decimals and "-12.1" with
    // one. A total of `nullopt` becomes the text "0", but data without a `total` member gives
    // null. In the last case `extra` is dropped and the data's own `event` loses to the event name
    // passed in.
    const std::vector<Case> cases = {
        {"absent values are null", invoice_event_data(draft, Decimal::parse("121.00").value()), std::nullopt,
         0ns,
         R"({"event":"invoice.finalized","external_ref":null,"id":"inv-1","kind":"invoice","number":null,)"
         R"("occurred_at":"2024-03-01T10:11:12+00:00","status":"sent","total":"121.00"})"},
        {"texts escaped only where JSON must", invoice_event_data(credit, Decimal::parse("-12.1").value()),
         "wc/\"7\"\\\t\xc3\xa9", 250ms,
         R"({"event":"invoice.finalized","external_ref":"wc/\"7\"\\\té","id":"inv-1","kind":"credit_note",)"
         R"("number":"F2024-0007","occurred_at":"2024-03-01T10:11:12.250+00:00","status":"paid","total":"-12.1"})"},
        {"totals that could not be computed are 0", invoice_event_data(sample_invoice(), std::nullopt), "ref",
         0ns,
         R"({"event":"invoice.finalized","external_ref":"ref","id":"inv-1","kind":"invoice","number":"F2024-0007",)"
         R"("occurred_at":"2024-03-01T10:11:12+00:00","status":"sent","total":"0"})"},
        {"only the invoice members of the data count", nlohmann::json{{"id", "x"}, {"extra", 1}, {"event", "evil"}},
         std::nullopt, 0ns,
         R"({"event":"invoice.finalized","external_ref":null,"id":"x","kind":null,"number":null,)"
         R"("occurred_at":"2024-03-01T10:11:12+00:00","status":null,"total":null})"},
    };
    for (const auto& c : cases) {
        auto body = webhook_payload(event_invoice_finalized, c.data, c.external_ref, moment(c.fraction));
        // Compares the text and not the parsed JSON, so member order and escaping count; the
        // signature is made over these bytes.
        EXPECT_EQ(records::to_json_text(body), c.expected) << c.name;
    }
}

// A migrated database, a blocking pool and the http::AppState over them, as the
// server builds it.
class WebhookTest : public ::testing::Test {
protected:
    // Failures throw because gtest's ASSERT macros cannot be used in a constructor. The migrations
    // must run here, before a test stores its first setting.
    WebhookTest() : dir_(make_dir()) {
        // `rwc` lets SQLite create the file, which does not exist yet in the new directory.
        auto pool = storage::Pool::open(fmt::format("sqlite:{}?mode=rwc", (dir_ / "test.db").string()));
        if (!pool) throw std::runtime_error(pool.error().message);
        auto migrated = (*pool)->run_sync([](storage::Connection& c) { return storage::run_migrations(c); });
        if (!migrated) throw std::runtime_error(migrated.error().message);
        state_.pool = std::move(*pool);
        // Tests that need an unreadable secret encrypt with a key of 0x07 bytes instead.
        state_.secret_key.fill(0x42);
        state_.blocking = blocking_.get_executor();
    }

    // The order matters: tasks still running may use the database, so the threads are joined
    // first, then the pool is released, and only then are the files removed. After `settle()` the
    // second join finds nothing left to wait for.
    ~WebhookTest() override {
        blocking_.join();
        state_.pool.reset();
        std::error_code ignored;
        // The overload with an error code reports a failed removal without throwing, as an
        // exception leaving a destructor would end the whole test run.
        std::filesystem::remove_all(dir_, ignored);
    }

    // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper:
    // the test is marked as failed but goes on.
    void set(const std::string& company, const std::string& key, const std::string& value) {
        auto done = state_.pool->run_sync([&](storage::Connection& c) { return storage::set_setting(c, company, key, value); });
        ASSERT_TRUE(done.has_value());
    }

    // For rows that `set` cannot write, such as `external_refs`. Nothing is bound, so values stand
    // as literals in the SQL.
    void exec(const std::string& sql) {
        auto done = state_.pool->run_sync([&](storage::Connection& c) { return c.execute_batch(sql); });
        ASSERT_TRUE(done.has_value());
    }

    // Waits until every task started on the blocking pool has ended (the pool
    // cannot be used afterwards).
    void settle() { blocking_.join(); }

    // Moves on by one character after each match, so overlapping matches count: "aa" is found
    // twice in "aaa".
    static std::size_t count(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
        return n;
    }

    // Expects the URL as the log shows it, without credentials or query and with control
    // characters escaped. The closing newline is part of the match, so a line that goes on after
    // this text does not count.
    static std::string warning_for(const std::string& url) {
        return fmt::format(" WARN quorvane_api::webhooks: webhook delivery to {} failed after retries\n", url);
    }

    // Declared before `state_`, so it is destroyed after it: the state holds an executor that
    // refers to this pool.
    boost::asio::thread_pool blocking_{2};
    http::AppState state_;

private:
    static std::filesystem::path make_dir() {
        // `mkdtemp` replaces the six X in place, so it needs a writable buffer, and it makes a
        // separate directory for each fixture.
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-hook-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        return pattern;
    }

    std::filesystem::path dir_;
};

TEST_F(WebhookTest, ConfigFallsBackPerKeyToCompanyDefaultAndRevealsTheSecret) {
    auto protected_secret = auth::encrypt_secret(state_.secret_key, "plain-key").value();
    auth::SecretKey other_key{};
    other_key.fill(0x07);
    auto foreign_secret = auth::encrypt_secret(other_key, "lost").value();

    set("default", "webhook_url", "http://default.example/hook");
    set("acme", "webhook_secret", protected_secret);
    set("blank", "webhook_url", " \t\u3000");  // ideographic space: Unicode white space
    set("padded", "webhook_url", " http://padded.example/hook");
    set("padded", "webhook_secret", "plain-as-stored");
    set("rekeyed", "webhook_secret", foreign_secret);

    struct Case {
        std::string company;
        // Empty where the lookup is expected to find no configuration.
        std::optional<std::string> url;
        std::string secret;
        // Tells a secret that cannot be revealed from one that is not set; the secret is empty in
        // both cases.
        bool secret_unreadable = false;
    };
    // "acme" stores only a secret and takes its URL from the default. "blank" has a URL row of its
    // own, so white space there switches webhooks off instead of falling back. "padded" shows that
    // a URL with text in it is returned untrimmed and that an unencrypted secret is used as
    // stored.
    const std::vector<Case> cases = {
        {"default", "http://default.example/hook", ""},
        {"acme", "http://default.example/hook", "plain-key"},
        {"blank", std::nullopt, ""},
        {"padded", " http://padded.example/hook", "plain-as-stored"},
        {"rekeyed", "http://default.example/hook", "", true},
    };
    for (const auto& c : cases) {
        auto target = testing::run_async(load_webhook_config(state_, c.company));
        // Stops the test on a mismatch, so that `*c.url` below is read only when it holds a value.
        ASSERT_EQ(target.has_value(), c.url.has_value()) << c.company;
        if (!target) continue;
        EXPECT_EQ(target->url, *c.url) << c.company;
        EXPECT_EQ(target->secret, c.secret) << c.company;
        EXPECT_EQ(target->secret_unreadable, c.secret_unreadable) << c.company;
    }
}

TEST_F(WebhookTest, NoConfigurationWithoutAnyUrl) {
    EXPECT_FALSE(testing::run_async(load_webhook_config(state_, "acme")).has_value());
    set("default", "webhook_url", "   ");
    // A default URL of white space counts as none, just like the missing row above.
    EXPECT_FALSE(testing::run_async(load_webhook_config(state_, "acme")).has_value());
}

TEST_F(WebhookTest, DeliversOneSignedEventWhoseSignatureVerifiesOverTheReceivedBody) {
    testing::LogCapture log;
    WebhookReceiver receiver({204});
    set("default", "webhook_url", receiver.url("/hook"));
    set("default", "webhook_secret", "s3cret");
    // Both rows share the entity id and differ in type, so the payload must pick the reference of
    // the document, "woo-7".
    exec("INSERT INTO external_refs (company_id, entity_type, external_ref, entity_id, created_at) "
         "VALUES ('default', 'document', 'woo-7', 'inv-1', '2024-01-01T00:00:00+00:00'), "
         "('default', 'relation', 'not-this', 'inv-1', '2024-01-01T00:00:00+00:00')");

    emit_event(state_, "default", std::string(event_invoice_finalized),
               invoice_event_data(sample_invoice(), Decimal::parse("121.00").value()), quick);
    settle();

    auto got = receiver.received();
    ASSERT_EQ(got.size(), 1u);
    const ReceivedRequest& r = got[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/hook");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("X-Quorvane-Attempt"), "1");
    EXPECT_EQ(r.header("X-Quorvane-Signature"), "sha256=" + sign_webhook("s3cret", r.body));
    // Shows that the stored secret really took part in the signature.
    EXPECT_NE(r.header("X-Quorvane-Signature"), "sha256=" + sign_webhook("", r.body));
    std::regex expected(
        R"(\{"event":"invoice\.finalized","external_ref":"woo-7","id":"inv-1","kind":"invoice",)"
        R"("number":"F2024-0007","occurred_at":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00",)"
        R"("status":"sent","total":"121\.00"\})");
    EXPECT_TRUE(std::regex_match(r.body, expected)) << r.body;
    // A successful delivery writes no log line.
    EXPECT_EQ(count(log.text(), "quorvane_api::webhooks"), 0u);
}

TEST_F(WebhookTest, RetriesFailedAttemptsWithTheSameBytesAndWarnsOnlyWhenAllFail) {
    testing::LogCapture log;
    // Fails twice and succeeds on the last of the three attempts, so it must leave no warning.
    WebhookReceiver recovers({500, 503, 200});
    // A 404 is retried just like a 5xx status.
    WebhookReceiver refuses({404});
    set("recovers", "webhook_url", recovers.url("/hook"));
    set("refuses", "webhook_url", refuses.url("/hook"));
    set("default", "webhook_secret", "shared");

    auto data = invoice_event_data(sample_invoice(), Decimal::parse("10").value());
    emit_event(state_, "recovers", std::string(event_invoice_paid), data, quick);
    emit_event(state_, "refuses", std::string(event_invoice_paid), data, quick);
    settle();

    // Both receivers see three requests although only one delivery succeeds; the difference shows
    // in the log alone.
    for (auto* receiver : {&recovers, &refuses}) {
        auto got = receiver->received();
        ASSERT_EQ(got.size(), 3u);
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].header("X-Quorvane-Attempt"), std::to_string(i + 1));
            EXPECT_EQ(got[i].body, got[0].body);
            EXPECT_EQ(got[i].header("X-Quorvane-Signature"), got[0].header("X-Quorvane-Signature"));
        }
        // Neither company has a secret of its own, so both sign with the default's "shared".
        EXPECT_EQ(got[0].header("X-Quorvane-Signature"), "sha256=" + sign_webhook("shared", got[0].body));
    }
    auto text = log.text();
    EXPECT_EQ(count(text, warning_for(refuses.url("/hook"))), 1u) << text;
    // Together with the check above, this proves that the recovered delivery logged nothing.
    EXPECT_EQ(count(text, "quorvane_api::webhooks"), 1u) << text;
}

TEST_F(WebhookTest, EmitReturnsBeforeTheReceiverAnswers) {
    WebhookReceiver receiver({204});
    // Must come before the emit, or the receiver could answer before the count is checked.
    receiver.hold();
    set("default", "webhook_url", receiver.url("/hook"));

    // Leaves out `quick`, so this delivery runs with the default options.
    emit_event(state_, "default", std::string(event_invoice_finalized), invoice_event_data(sample_invoice(), std::nullopt));

    // Had `emit_event` waited for the reply, it could not have returned normally here, as the
    // receiver is still held.
    EXPECT_EQ(receiver.answered(), 0u);
    ASSERT_EQ(receiver.wait_for(1).size(), 1u);  // the delivery goes on in the background
    // Must come before `settle()`, which would otherwise wait for a delivery whose reply is being
    // held back.
    receiver.release();
    settle();
    EXPECT_EQ(receiver.answered(), 1u);
}

TEST_F(WebhookTest, AnUnreachableReceiverOnlyLeavesAWarningWithoutCredentials) {
    testing::LogCapture log;
    // Nothing listens on this port, so the connection fails without any HTTP status.
    const std::string port = std::to_string(quorvane::testing::closed_port());
    set("default", "webhook_url", "http://user:pw@127.0.0.1:" + port + "/hook?token=abc");
    set("bad", "webhook_url", "not an address\n");

    auto data = invoice_event_data(sample_invoice(), std::nullopt);
    EXPECT_NO_THROW(emit_event(state_, "default", std::string(event_invoice_finalized), data, quick));
    // Text that is no URL at all ends like a failed delivery, with a warning and no exception for
    // the caller.
    EXPECT_NO_THROW(emit_event(state_, "bad", std::string(event_invoice_finalized), data, quick));
    settle();

    auto text = log.text();
    // User, password and query are cut from the logged address, while scheme, host, port and path
    // stay.
    EXPECT_EQ(count(text, warning_for("http://127.0.0.1:" + port + "/hook")), 1u) << text;
    // The newline is logged as the four characters `\x0a`, so a stored URL cannot split a log line
    // in two.
    EXPECT_EQ(count(text, warning_for("not an address\\x0a")), 1u) << text;
    EXPECT_EQ(count(text, "pw"), 0u) << text;
    EXPECT_EQ(count(text, "token=abc"), 0u) << text;
}

TEST_F(WebhookTest, SendsNothingWithoutAUrlForTheCompany) {
    testing::LogCapture log;
    WebhookReceiver receiver({204});
    set("other", "webhook_url", receiver.url("/hook"));
    set("blank", "webhook_url", "  ");
    set("default", "webhook_secret", "s3cret");

    auto data = invoice_event_data(sample_invoice(), std::nullopt);
    // Two companies find no URL anywhere and the third has a blank one. The receiver belongs to
    // "other", so a request there would mean that settings leaked between companies.
    for (std::string company : {"default", "acme", "blank"})
        emit_event(state_, company, std::string(event_invoice_finalized), data, quick);
    settle();

    EXPECT_TRUE(receiver.received().empty());
    // A missing URL is a normal state, so it is not logged.
    EXPECT_EQ(count(log.text(), "quorvane_api::webhooks"), 0u);
}

TEST_F(WebhookTest, ASecretThatCannotBeRevealedSendsNothingAndWarns) {
    testing::LogCapture log;
    WebhookReceiver receiver({204});
    auth::SecretKey other_key{};
    other_key.fill(0x07);
    set("default", "webhook_url", receiver.url("/hook"));
    set("default", "webhook_secret", auth::encrypt_secret(other_key, "lost").value());

    // The URL is usable, so only the unreadable secret can hold this event back.
    emit_event(state_, "default", std::string(event_invoice_finalized), invoice_event_data(sample_invoice(), std::nullopt),
               quick);
    settle();

    EXPECT_TRUE(receiver.received().empty());
    auto text = log.text();
    EXPECT_EQ(count(text, " WARN quorvane_api::webhooks: webhook_secret of company default cannot be revealed; "
                          "no webhook sent\n"),
              1u)
        << text;
    // The one line is the warning about the secret; no failed delivery is reported, because none
    // was tried.
    EXPECT_EQ(count(text, "quorvane_api::webhooks"), 1u) << text;
}

TEST(EmitEvent, AStateWithoutPoolOrExecutorDropsTheEventQuietly) {
    // Without a pool there are no settings to read, and without an executor nowhere to run the
    // delivery, so the call has to return without using either.
    http::AppState empty;
    EXPECT_NO_THROW(emit_event(empty, "default", "invoice.paid", nlohmann::json::object()));
}

}  // namespace
}  // namespace quorvane::webhooks
