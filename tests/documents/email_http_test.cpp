// POST /api/v1/invoices/:id/email and POST /api/v1/bulk/email through the real
// server, delivering to a real SMTP server on 127.0.0.1 (aiosmtpd) that parses
// each message it receives.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "auth/secret.hpp"
#include "support/company_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/pdf_tools.hpp"
#include "support/smtp_server.hpp"
#include "http/app_state.hpp"

namespace quorvane::testing {
namespace {

// Sends through a mail server that lives as long as the test. seed() is kept apart from SetUp
// because the failure tests change company_ and call it again, which gives each case a fresh
// relation, invoice and set of mail settings.
class DocumentEmailTest : public CompanyTest {
protected:
    void SetUp() override {
        CompanyTest::SetUp();
        seed();
    }

    // The relation R1 (Jansen) and its finalized invoice inv-a, with the mail
    // server of the test as the company's (plain, no authentication).
    void seed() {
        server_->exec(
            "INSERT INTO relations (company_id, id, name, email, lang, street, postal_code, city, country, segment) "
            "VALUES (?1, 'R1', 'Jansen', 'jansen@example.test', 'nl', 'Dorpsstraat 1', '1234 AB', 'Utrecht', 'NL', "
            "'zakelijk')",
            {company_});
        add_invoice("inv-a", "2025-0001");
        set("smtp_host", "127.0.0.1");
        set("smtp_port", std::to_string(smtp_.port()));
        set("smtp_starttls", "false");
        set("smtp_from_email", "noreply@example.test");
        set("smtp_from_name", "Mijn bedrijf");
    }

    // The status follows from the number: without one the invoice is stored as a draft, otherwise
    // as sent. Every invoice belongs to R1 and has one line of 10 times 100.00.
    void add_invoice(const std::string& id, std::optional<std::string> number, const std::string& kind = "invoice") {
        server_->exec(
            "INSERT INTO invoices (company_id, id, number, relation_id, issue_date, due_date, currency, status, "
            "prices_include_vat, kind) VALUES (?1, ?2, ?3, 'R1', '2025-03-01', '2025-03-31', 'EUR', "
            "CASE WHEN ?3 IS NULL THEN 'draft' ELSE 'sent' END, 0, ?4)",
            {company_, id, number, kind});
        server_->exec(
            "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, unit, unit_price, "
            "vat, line_type) VALUES (?1, ?2, 1, 'Consultancy', '10', 'uur', '100.00', 'standard', 'item')",
            {company_, id});
    }

    // Overwrites an existing value, so a test can call it after seed() to change a single setting.
    void set(const std::string& key, const std::string& value) {
        server_->exec(
            "INSERT INTO settings (company_id, key, value) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (company_id, key) DO UPDATE SET value = excluded.value",
            {company_, key, value});
    }

    // The request has no body; the invoice comes from the path and the company from the query that
    // at() builds. The query argument is added behind that.
    HttpResult email(const std::string& id = "inv-a", const std::string& query = "") {
        return server_->request(Method::post, at("invoices/" + id + "/email", query));
    }

    // Here the company id travels in the body next to the ids, not in the query.
    HttpResult bulk(const nlohmann::json& ids) {
        return server_->post_json("/api/v1/bulk/email", nlohmann::json{{"company_id", company_}, {"ids", ids}}.dump());
    }

    // A member is constructed before SetUp runs, so its port is known by the time seed() stores
    // it.
    SmtpServer smtp_{SmtpServer::Mode::plain};
};

TEST_F(DocumentEmailTest, SendsTheDocumentToTheStoredAddress) {
    // A `to` in the query changes nothing: the relation's address is the recipient.
    auto res = email("inv-a", "&to=someone@else.test");
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.json(), nlohmann::json::parse(R"({"status":"sent","to":"jansen@example.test"})"));

    const auto mails = smtp_.messages();
    ASSERT_EQ(mails.size(), 1u);
    const auto& mail = mails[0];
    // The client greets with an address literal in brackets, not with a host name.
    EXPECT_EQ(mail["ehlo"], "[127.0.0.1]");
    EXPECT_EQ(mail["mail_from"], "noreply@example.test");
    EXPECT_EQ(mail["rcpt_tos"], nlohmann::json::array({"jansen@example.test"}));
    EXPECT_EQ(mail["from"], nlohmann::json::parse(R"([["Mijn bedrijf","noreply@example.test"]])"));
    // Addresses come back parsed, as pairs of display name and address, so header quoting and
    // encoding have already been undone.
    EXPECT_EQ(mail["to"], nlohmann::json::parse(R"([["Jansen","jansen@example.test"]])"));
    EXPECT_EQ(mail["subject"], "Factuur 2025-0001");
    EXPECT_EQ(mail["content_type"], "multipart/mixed");
    const auto& parts = mail["parts"];
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]["content_type"], "text/plain");
    EXPECT_EQ(parts[0]["charset"], "utf-8");
    // The text part comes before the attachment, and its wording is compared whole, blank lines
    // included.
    EXPECT_EQ(parts[0]["text"], "Beste Jansen,\n\nHierbij factuur 2025-0001 als bijlage.\n\nMet vriendelijke groet");
    EXPECT_EQ(parts[1]["content_type"], "application/pdf");
    EXPECT_EQ(parts[1]["filename"], "factuur-2025-0001.pdf");
    EXPECT_EQ(parts[1]["starts"], "%PDF-");
}

TEST_F(DocumentEmailTest, TextsFollowKindAndLanguage) {
    const struct {
        const char* lang;
        const char* kind;
        const char* number;
        const char* name;
        const char* subject;
        const char* body;
        const char* file;
    } cases[] = {
        {"en", "credit_note", "CN-2025-0001", "Jansen", "Credit note CN-2025-0001",
         "Dear Jansen,\n\nPlease find credit note CN-2025-0001 attached.\n\nKind regards",
         "credit-note-CN-2025-0001.pdf"},
        {"nl", "order", "ORD-2025-0007", "Bakkerij", "Opdrachtbevestiging ORD-2025-0007",
         "Beste Bakkerij,\n\nHierbij opdrachtbevestiging ORD-2025-0007 als bijlage.\n\nMet vriendelijke groet",
         "opdrachtbevestiging-ORD-2025-0007.pdf"},
        {"de", "credit_note", "CN-2025-0002", "Jansen", "Creditnota CN-2025-0002",
         "Beste Jansen,\n\nHierbij creditnota CN-2025-0002 als bijlage.\n\nMet vriendelijke groet",
         "creditnota-CN-2025-0002.pdf"},
        {"fr", "quote", "OFF-2025-0003", "Jansen", "Offerte OFF-2025-0003",
         "Beste Jansen,\n\nHierbij offerte OFF-2025-0003 als bijlage.\n\nMet vriendelijke groet",
         "offerte-OFF-2025-0003.pdf"},
        {"en", "quote", "OFF-2025-0004", "Jansen", "Quote OFF-2025-0004",
         "Dear Jansen,\n\nPlease find quote OFF-2025-0004 attached.\n\nKind regards", "quote-OFF-2025-0004.pdf"},
    };
    // English has its own texts; the German and French relations get the Dutch ones. The kind
    // decides the subject, the noun in the text and the file name, so an English credit note is
    // "credit-note-" and a Dutch one "creditnota-".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        server_->exec("UPDATE relations SET lang = ?2, name = ?3 WHERE company_id = ?1", {company_, c.lang, c.name});
        server_->exec("UPDATE invoices SET kind = ?2, number = ?3 WHERE company_id = ?1", {company_, c.kind, c.number});
        ASSERT_EQ(email().status, 200);
        // The server keeps the mails of earlier cases, so the newest is the last in the list.
        const auto mail = smtp_.messages().back();
        EXPECT_EQ(mail["subject"], c.subject);
        EXPECT_EQ(mail["parts"][0]["text"], c.body);
        EXPECT_EQ(mail["parts"][1]["filename"], c.file);
    }
}

TEST_F(DocumentEmailTest, CustomerNamesArriveAsStored) {
    // An accented name has to be encoded for the header, and one with a comma has to be quoted.
    // Left bare, the comma would separate two recipients, and "Jansen, P." would not come back as
    // a single name.
    for (const char* name : {"Café Müller, B.V.", "Jansen, P."}) {
        server_->exec("UPDATE relations SET name = ?2 WHERE company_id = ?1", {company_, name});
        ASSERT_EQ(email().status, 200) << name;
        EXPECT_EQ(smtp_.messages().back()["to"][0][0], name);
    }
    // Blanks around the address are no reason to refuse it; it is answered as stored.
    server_->exec("UPDATE relations SET email = '  jansen@example.test ' WHERE company_id = ?1", {company_});
    auto res = email();
    ASSERT_EQ(res.status, 200);
    // The reply repeats the address with its blanks, while the envelope gets it trimmed.
    EXPECT_EQ(res.json()["to"], "  jansen@example.test ");
    EXPECT_EQ(smtp_.messages().back()["rcpt_tos"][0], "jansen@example.test");
}

TEST_F(DocumentEmailTest, SettingsAreReadAsStored) {
    // A "+" before the port is allowed; the stored password is revealed for AUTH.
    SmtpServer auth_server(SmtpServer::Mode::auth);
    set("smtp_port", "+" + std::to_string(auth_server.port()));
    set("smtp_username", "user");
    set("smtp_password", auth::encrypt_secret(server_->state().secret_key, "pw").value());
    ASSERT_EQ(email().status, 200);
    ASSERT_EQ(auth_server.messages().size(), 1u);
    // STARTTLS is still off from seed(), so the login goes over an unencrypted connection; that is
    // accepted here because the host is loopback.
    EXPECT_EQ(auth_server.messages()[0]["auth"], nlohmann::json::array({"PLAIN", "user", "pw"}));

    // Only exactly "false" turns STARTTLS off: the plain server cannot offer it.
    set("smtp_port", std::to_string(smtp_.port()));
    set("smtp_username", "");
    set("smtp_starttls", "FALSE");
    // In capitals the value leaves STARTTLS on, so delivery fails instead of falling back to plain
    // text. The first mail went to auth_server, which is why smtp_ must have received none.
    EXPECT_EQ(email().status, 400);
    EXPECT_TRUE(smtp_.messages().empty());
}

TEST_F(DocumentEmailTest, FailuresAnswerTheirKeyAndSendNothing) {
    // Starting a server, noting its port and stopping it again gives a port that nothing listens
    // on. The optional makes it possible to stop the server before the test ends.
    std::optional<SmtpServer> stopped(std::in_place, SmtpServer::Mode::plain);
    const std::string closed_port = std::to_string(stopped->port());
    stopped.reset();
    // Each change breaks one condition of a setup that would otherwise deliver. The host in the
    // last case lies in a range reserved for documentation, and with STARTTLS off the password
    // would have to travel there unencrypted.
    const struct {
        const char* what;
        std::function<void()> change;
        int status;
        const char* key;
    } cases[] = {
        {"draft",
         [&] {
             server_->exec("UPDATE invoices SET number = NULL, status = 'draft' WHERE company_id = ?1", {company_});
         },
         400, "error.payment.not_finalized"},
        {"blank address",
         [&] { server_->exec("UPDATE relations SET email = '   ' WHERE company_id = ?1", {company_}); }, 400,
         "error.delivery.no_email"},
        {"no address", [&] { server_->exec("UPDATE relations SET email = NULL WHERE company_id = ?1", {company_}); },
         400, "error.delivery.no_email"},
        {"relation gone",
         [&] { server_->exec("UPDATE invoices SET relation_id = 'R9' WHERE company_id = ?1", {company_}); }, 400,
         "error.delivery.no_email"},
        {"blank host", [&] { set("smtp_host", "  "); }, 400, "error.delivery.failed"},
        {"STARTTLS not offered", [&] { set("smtp_starttls", "true"); }, 400, "error.delivery.failed"},
        {"server down", [&] { set("smtp_port", closed_port); }, 400, "error.delivery.failed"},
        {"port with blanks is 587", [&] { set("smtp_port", " " + std::to_string(smtp_.port())); }, 400,
         "error.delivery.failed"},
        {"credentials in clear to another host",
         [&] {
             set("smtp_host", "192.0.2.1");
             set("smtp_username", "user");
             set("smtp_password", "pw");
         },
         400, "error.delivery.failed"},
    };
    const std::string base = company_;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new company id per case keeps the changes of earlier cases out of this one, without
        // cleaning up rows in between.
        company_ = base + "-" + std::to_string(++n);
        seed();
        // Must come after seed(), which would otherwise overwrite the changed settings.
        c.change();
        auto res = email();
        EXPECT_EQ(res.status, c.status) << res.body;
        EXPECT_EQ(res.json(), nlohmann::json({{"error_key", c.key}}));
    }
    EXPECT_EQ(email("missing").status, 404);
    // One check at the end covers every case, as they share the same mail server.
    EXPECT_TRUE(smtp_.messages().empty());
}

// The reply only says "error.delivery.failed"; the log says why, where to and
// for which document, and never the password.
TEST_F(DocumentEmailTest, FailedDeliveryLeavesOneWarnLine) {
    // The same way to get a dead port as in the test above.
    std::optional<SmtpServer> stopped(std::in_place, SmtpServer::Mode::plain);
    const std::string closed_port = std::to_string(stopped->port());
    stopped.reset();
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"server down", [&] { set("smtp_port", closed_port); }},
        {"STARTTLS asked of a plain server", [&] { set("smtp_starttls", "true"); }},
    };
    const std::string base = company_;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        company_ = base + "-" + std::to_string(++n);
        seed();
        set("smtp_username", "user");
        set("smtp_password", "s3cret-pw");
        // The change runs after the credentials are stored, so both failures happen with a
        // password that could end up in the log.
        c.change();
        // Capturing starts just before the request, so the count of warnings below covers this
        // case alone.
        LogCapture log;
        auto res = email();
        EXPECT_EQ(res.status, 400) << res.body;
        EXPECT_EQ(res.body, R"({"error_key":"error.delivery.failed"})");
        const std::string text = log.text();
        EXPECT_EQ(count_of(text, " WARN "), 1) << text;
        const std::string start = "quorvane_api::delivery: e-mail van document 2025-0001 niet verstuurd via 127.0.0.1: ";
        const auto at = text.find(start);
        ASSERT_NE(at, std::string::npos) << text;
        // Takes what stands between the fixed start and the end of that line. The wording depends
        // on the failure, so the test asks just that there is a reason.
        const auto reason = text.substr(at + start.size(), text.find('\n', at) - at - start.size());
        EXPECT_FALSE(reason.empty()) << text;
        EXPECT_EQ(text.find("s3cret-pw"), std::string::npos) << text;
    }
}

TEST_F(DocumentEmailTest, BulkWorksThroughTheListInOrder) {
    add_invoice("inv-draft", std::nullopt);
    // An id that occurs twice is mailed twice, and neither the unknown id nor the draft stops the
    // entries after it. That makes 2 sent out of a total of 4, with the results in the order of
    // the request.
    auto res = bulk({"inv-a", "missing", "inv-draft", "inv-a"});
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.json(), nlohmann::json::parse(R"({"results":[
        {"id":"inv-a","status":"sent","to":"jansen@example.test"},
        {"error_key":"error.not_found","id":"missing","status":"error"},
        {"error_key":"error.payment.not_finalized","id":"inv-draft","status":"error"},
        {"id":"inv-a","status":"sent","to":"jansen@example.test"}],"sent":2,"total":4})"));
    EXPECT_EQ(smtp_.messages().size(), 2u);

    // An empty list is a valid request with zero counts, not an error.
    res = bulk(nlohmann::json::array());
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(res.body, R"({"results":[],"sent":0,"total":0})");

    // A failing server fails each document on its own; the route still answers 200.
    set("smtp_starttls", "true");
    // The braces build a JSON array with one element, not a bare string.
    res = bulk({"inv-a"});
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(res.json()["results"][0]["error_key"], "error.delivery.failed");
    EXPECT_EQ(res.json()["sent"], 0);
    // Still the two mails from the first call; the failed one left nothing on the server.
    EXPECT_EQ(smtp_.messages().size(), 2u);

    // Without an ids member the request is refused as a whole. Dividing by 100 accepts any status
    // in the 4xx range.
    EXPECT_EQ(server_->post_json("/api/v1/bulk/email", R"({"company_id":"x"})").status / 100, 4);
}

}  // namespace
}  // namespace quorvane::testing
