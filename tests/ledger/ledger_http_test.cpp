// The coupling with Palomesh through the real server, with a local fake of
// Palomesh that records what it gets: the connection test, booking an invoice
// (and every way it can fail, nothing lost), and the detection of a sibling's
// manifest.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "auth/secret.hpp"
#include "support/company_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/webhook_receiver.hpp"
#include "http/app_state.hpp"
#include "records/json_writer.hpp"

namespace quorvane::testing {
namespace {

// The extra member "id" is deliberate ballast: an answer with more members than the three needed
// must still be read.
const std::string booked_b1 = R"({"booking_ref":"B1","document_number":"D1","already_booked":false,"id":5})";

// Adds a relation with a full address to the company fixture, plus short ways to create, finalize
// and book a document and to look at what was stored.
class LedgerTest : public CompanyTest {
protected:
    void SetUp() override {
        // Must run first: the insert below uses server_ and company_ of the base fixture.
        CompanyTest::SetUp();
        server_->exec(
            "INSERT INTO relations (company_id, id, name, street, postal_code, city) "
            "VALUES (?1, '000001', 'Klant', 'Dorpsstraat 1', '1234 AB', 'Utrecht')",
            {company_});
    }

    // Writes the setting straight into the table, and replaces an earlier value, so one test can
    // point ledger_url at several receivers in turn.
    void set(const std::string& key, const std::string& value) {
        server_->exec("INSERT OR REPLACE INTO settings (company_id, key, value, description) VALUES (?1, ?2, ?3, '')",
                      {company_, key, value});
    }

    // A document of relation 000001 with one line 1 x 100 at the standard rate.
    std::string create(const std::string& kind = "invoice") {
        // fmt::format reads single braces as placeholders, so the braces of the JSON itself are
        // doubled.
        auto res = server_->post_json(
            at("invoices"),
            fmt::format(R"({{"kind":"{}","relation_id":"000001","issue_date":"2025-01-10","lines":[)"
                        R"({{"line_nr":1,"description":"Werk","quantity":"1","unit_price":"100","vat":"standard"}}]}})",
                        kind));
        // EXPECT and not ASSERT, since ASSERT can only be used in a function that returns void.
        EXPECT_EQ(res.status, 200) << res.body;
        return res.json().at("id").get<std::string>();
    }
    // Finalizing is what gives the document its number; the first invoice becomes 2025-0001.
    std::string finalized(const std::string& kind = "invoice") {
        auto id = create(kind);
        EXPECT_EQ(server_->post_json(at("invoices/" + id + "/finalize"), "{}").status, 200);
        return id;
    }

    HttpResult book(const std::string& id) { return server_->post_json(at("invoices/" + id + "/book-in-ledger"), ""); }
    // Gives count|reference|number in one text. An aggregate without GROUP BY returns a row even
    // when nothing matches, and coalesce turns the NULL of max into an empty text, so "no booking"
    // reads "0||" and one booking reads for example "1|B1|D1".
    std::string bookings(const std::string& id) {
        return server_->scalar(
            "SELECT count(*) || '|' || coalesce(max(booking_ref), '') || '|' || coalesce(max(document_number), '') "
            "FROM ledger_bookings WHERE company_id = ?1 AND invoice_id = ?2",
            {company_, id});
    }
    static std::string error(const std::string& key) { return R"({"error_key":")" + key + R"("})"; }
};

// The token is stored encrypted and with spaces around it, yet goes out as "Bearer tok", so it is
// decrypted and trimmed before use. The slashes at the end of the address must not double up in
// the request target.
TEST_F(LedgerTest, BooksAFinalizedInvoiceAndTheInvoiceViewShowsTheBooking) {
    WebhookReceiver palomesh(ReceiverScript{{200}, booked_b1});
    set("ledger_url", palomesh.url("/pm///"));
    set("ledger_api_token", auth::encrypt_secret(server_->state().secret_key, "  tok  ").value());
    const auto id = finalized();

    auto res = book(id);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, R"({"already_booked":false,"booking_ref":"B1","document_number":"D1","status":"booked"})");

    auto got = palomesh.received();
    // Asserted, because the checks below index the first request.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/pm/api/v1/sales-invoices/book");
    EXPECT_EQ(got[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
    // The relation was inserted without a country, but the document is expected to carry NL. The
    // generated invoice id serves as external_id.
    EXPECT_EQ(got[0].body,
              fmt::format(R"({{"contract":"1.0","source":"quorvane","external_id":"{}","invoice_number":"2025-0001",)"
                          R"("issue_date":"2025-01-10","due_date":null,"currency":"EUR",)"
                          R"("customer":{{"external_id":"000001","name":"Klant","vat_number":null,)"
                          R"("address":{{"line1":"Dorpsstraat 1","line2":null,"postal_code":"1234 AB","city":"Utrecht"}},)"
                          R"("email":null,"country":"NL"}},)"
                          R"("lines":[{{"description":"Werk","quantity":"1","unit":null,"unit_price":"100",)"
                          R"("vat":"standard","revenue_hint":null}}],)"
                          R"("totals":{{"net":"100","vat":"21","gross":"121"}},"notes":null,"reference":null}})",
                          id));
    const auto view = server_->get(at("invoices/" + id));
    EXPECT_EQ(view.json().at("ledger"), (nlohmann::json{{"booking_ref", "B1"}, {"document_number", "D1"}}));
    // Written as every reply is: the members in ascending order of their names.
    EXPECT_EQ(view.body, records::to_json_text(view.json()));
    EXPECT_EQ(bookings(id), "1|B1|D1");
}

// The first receiver answers 201 with an object and the second 200 with an array; both count as a
// successful booking.
TEST_F(LedgerTest, BookingAgainKeepsOneRowWithTheNewAnswer) {
    WebhookReceiver first(ReceiverScript{{201}, booked_b1});
    WebhookReceiver second(ReceiverScript{{200}, R"(["B2","D2",true])"});
    const auto id = finalized();
    set("ledger_url", first.url(""));
    ASSERT_EQ(book(id).status, 200);
    // Puts the time far back, so that the renewal is visible even when both bookings fall within
    // the same second.
    server_->exec("UPDATE ledger_bookings SET booked_at = '2000-01-01 00:00:00' WHERE company_id = ?1", {company_});

    set("ledger_url", second.url(""));
    EXPECT_EQ(book(id).body, R"({"already_booked":true,"booking_ref":"B2","document_number":"D2","status":"booked"})");
    // Still one row: the second answer replaced the reference and the number.
    EXPECT_EQ(bookings(id), "1|B2|D2");
    EXPECT_NE(server_->scalar("SELECT booked_at FROM ledger_bookings WHERE company_id = ?1", {company_}),
              "2000-01-01 00:00:00");
    // Without a token no Authorization header goes out; the booking still does.
    EXPECT_FALSE(second.received().at(0).has_header("Authorization"));
}

// Two keys are told apart: unreachable when no answer came, failed when one came but was an error
// status or could not be read. An unreadable answer with status 200 also adds its reason to the
// key.
TEST_F(LedgerTest, APalomeshThatFailsLeavesNothingStoredAndTheRightKey) {
    const std::string port = std::to_string(closed_port());
    // The line break in this body must arrive in the log as \x0a; written raw, the rest would look
    // like a log line of its own.
    WebhookReceiver refusing(ReceiverScript{{500}, "boom\nFAKE LINE"});
    // Longer than the log shows of a body: 1024 of the 3000 characters remain, followed by three
    // dots.
    WebhookReceiver huge(ReceiverScript{{422}, std::string(3000, 'x')});
    WebhookReceiver incomplete(ReceiverScript{{200}, R"({"booking_ref":"B","document_number":"D"})"});
    WebhookReceiver empty(ReceiverScript{{200}, ""});
    struct Case {
        std::string url;
        std::string key;
        std::string log_line;  // a part of the one WARN line expected, "" for none
    };
    // A blank address is reported as unreachable without a log line. The address with a user name
    // and password must be logged without them, and one without a scheme is logged but not
    // reached.
    const std::vector<Case> cases = {
        {"   ", "error.ledger.unreachable", ""},
        {"http://user:pw@127.0.0.1:" + port + "/pm", "error.ledger.unreachable",
         "Palomesh onbereikbaar (http://127.0.0.1:" + port + "/pm/api/v1/sales-invoices/book): "},
        {"127.0.0.1:" + port, "error.ledger.unreachable", "Palomesh onbereikbaar (127.0.0.1:"},
        {refusing.url(""), "error.ledger.failed",
         "Palomesh /sales-invoices/book gaf 500 Internal Server Error: boom\\x0aFAKE LINE\n"},
        {huge.url(""), "error.ledger.failed",
         "Palomesh /sales-invoices/book gaf 422 Unprocessable Entity: " + std::string(1024, 'x') + "...\n"},
        {incomplete.url(""), "error.ledger.failed:error decoding response body", ""},
        {empty.url(""), "error.ledger.failed:error decoding response body", ""},
    };
    // One invoice serves all cases, which works because no failure stores a booking.
    const auto id = finalized();
    for (const auto& c : cases) {
        // A new capture for each round, so the text holds nothing of an earlier case.
        LogCapture log;
        set("ledger_url", c.url);
        auto res = book(id);
        EXPECT_EQ(res.status, 400) << c.url;
        EXPECT_EQ(res.body, error(c.key)) << c.url;
        EXPECT_EQ(bookings(id), "0||") << c.url;
        const auto text = log.text();
        if (c.log_line.empty()) {
            // Looks for the log target and not for an empty log, as other parts of the server may
            // write lines too.
            EXPECT_EQ(text.find("quorvane_api::ledger"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find(" WARN quorvane_api::ledger: " + c.log_line), std::string::npos) << text;
            // The password occurs in one of the addresses and must not be found in any form.
            EXPECT_EQ(text.find("pw"), std::string::npos) << text;
            EXPECT_EQ(text.find("\nFAKE LINE"), std::string::npos) << text;
        }
    }
}

// Every refusal has to come before the call to the ledger: the receiver stays empty until the last
// booking, which is the only one that meets all conditions.
TEST_F(LedgerTest, OnlyNumberedInvoicesOfTheCompanyAreBooked) {
    WebhookReceiver palomesh(ReceiverScript{{200}, booked_b1});
    set("ledger_url", palomesh.url(""));
    set("ledger_enabled", "false");  // gates nothing
    const auto draft = create();
    // A quote can be finalized as well, so having a number is not enough; the kind is checked too.
    const auto quote = finalized("quote");
    const auto invoice = finalized();
    // Changed in the table after finalizing, so that the amounts fail to compute only when the
    // booking document is built.
    server_->exec("UPDATE invoice_lines SET quantity = 'twee' WHERE company_id = ?1 AND invoice_id = ?2",
                  {company_, invoice});

    EXPECT_EQ(book(draft).body, error("error.ledger.not_finalized"));
    EXPECT_EQ(book(quote).body, error("error.invoice.ubl_only_invoice"));
    EXPECT_EQ(book(invoice).body, error("error.invoice.invalid_quantity"));
    EXPECT_EQ(book("nope").status, 404);
    // The invoice exists, but under another company, and is answered like an unknown id.
    EXPECT_EQ(server_->post_json("/api/v1/invoices/" + invoice + "/book-in-ledger?company_id=other", "").status, 404);
    EXPECT_TRUE(palomesh.received().empty());

    // With the quantity restored the same invoice goes through, which shows that the refused
    // attempt left no lasting mark.
    server_->exec("UPDATE invoice_lines SET quantity = '1' WHERE company_id = ?1 AND invoice_id = ?2",
                  {company_, invoice});
    EXPECT_EQ(book(invoice).status, 200);
    EXPECT_EQ(palomesh.received().size(), 1u);
}

// Plain http to a host that is not loopback is refused once a token is set, for booking and for
// the connection test alike. The caller sees the ordinary unreachable key; the real reason is in
// the log only. The token here is stored unencrypted, which the settings also accept.
TEST_F(LedgerTest, ATokenGoesOnlyOverHttpsOrToLoopback) {
    LogCapture log;
    set("ledger_url", "http://192.0.2.1:9");
    set("ledger_api_token", "tok");
    const auto id = finalized();
    EXPECT_EQ(book(id).body, error("error.ledger.unreachable"));
    EXPECT_EQ(server_->get(at("ledger/test")).body, error("error.ledger.unreachable"));
    EXPECT_NE(log.text().find("Palomesh onbereikbaar (http://192.0.2.1:9/api/v1/sales-invoices/book): token only sent "
                              "over https or to a loopback host"),
              std::string::npos)
        << log.text();
}

// A line break inside the token would end the header and begin another one. Trimming takes away
// outer whitespace only, so the call is given up before anything is sent, and no booking is
// stored.
TEST_F(LedgerTest, ATokenThatCannotBeAHeaderValueSendsNothing) {
    WebhookReceiver palomesh(ReceiverScript{{200}, booked_b1});
    set("ledger_url", palomesh.url(""));
    set("ledger_api_token", "tok\r\nX-Evil: 1");
    const auto id = finalized();
    EXPECT_EQ(book(id).body, error("error.ledger.unreachable"));
    EXPECT_EQ(server_->get(at("ledger/test")).body, error("error.ledger.unreachable"));
    EXPECT_TRUE(palomesh.received().empty());
    EXPECT_EQ(bookings(id), "0||");
}

TEST_F(LedgerTest, ConnectionTestAsksTheHealthEndpointOnce) {
    // Status 204 has no body, so the connection test goes by the status alone.
    WebhookReceiver healthy({204});
    WebhookReceiver ailing({503});
    set("ledger_url", healthy.url("/pm//"));
    set("ledger_api_token", "  tok  ");
    EXPECT_EQ(server_->get(at("ledger/test")).body, R"({"ok":true})");
    auto got = healthy.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "GET");
    // The address is joined as for booking: the slashes at the end are dropped and the base path
    // /pm stays.
    EXPECT_EQ(got[0].target, "/pm/api/v1/health");
    EXPECT_EQ(got[0].header("Authorization"), "Bearer tok");

    set("ledger_url", ailing.url(""));
    auto res = server_->get(at("ledger/test"));
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, error("error.ledger.unreachable"));
    // Exactly one request: a failing health check is not repeated.
    EXPECT_EQ(ailing.received().size(), 1u);

    set("ledger_url", "  ");
    // A blank address gives the same key as a server that fails.
    EXPECT_EQ(server_->get(at("ledger/test")).body, error("error.ledger.unreachable"));
}

TEST_F(LedgerTest, DetectsPalomeshFromItsManifest) {
    const auto dir = server_->dir() / "zolv";
    std::vector<std::filesystem::path> others;
    // Gathers the paths before removing them, because it is unspecified whether a running
    // directory_iterator notices files deleted meanwhile. Only the server's own manifest is left.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename() != "quorvane.json") others.push_back(entry.path());
    for (const auto& path : others) std::filesystem::remove(path);
    auto announce = [&](const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the next request reads the directory.
        std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << text;
    };
    EXPECT_EQ(server_->get("/api/v1/ledger/detect").body, R"({"found":false})");  // its own manifest never matches

    // None of these three is found: one has its extension in capitals, one spells the app name
    // with a capital, and one has a contract range without max.
    announce("p.JSON", R"(["palomesh","9","http://wrong",["1.0","1.0"],[]])");
    announce("q.json", R"(["Palomesh","9","http://wrong",["1.0","1.0"],[]])");
    announce("r.json", R"({"app":"palomesh","app_version":"9","base_url":"u","contract":{"min":"1"},"capabilities":[]})");
    EXPECT_EQ(server_->get("/api/v1/ledger/detect").body, R"({"found":false})");

    // Unknown members are ignored, and a contract range that starts at 2.0 does not prevent a
    // match.
    announce("p.json", R"({"app":"palomesh","app_version":"3.1","base_url":"http://127.0.0.1:9/",)"
                       R"("contract":{"min":"2.0","max":"+3.0","x":1},"capabilities":["book"],"extra":null})");
    // The base_url is returned as announced, with its slash at the end, and the company_id in the
    // query plays no part.
    EXPECT_EQ(server_->get("/api/v1/ledger/detect?company_id=x").body,
              R"({"base_url":"http://127.0.0.1:9/","found":true,"version":"3.1"})");
}

// Uses a bare server without the company fixture. The invoice id x does not exist, yet the answer
// is 401 and not 404, so the session is checked before the invoice is looked up.
TEST(LedgerAccess, EveryLedgerRouteNeedsASession) {
    TestServer server;
    for (auto [method, path] : std::vector<std::pair<Method, std::string>>{
             {Method::get, "/api/v1/ledger/detect"},
             {Method::get, "/api/v1/ledger/test"},
             {Method::post, "/api/v1/invoices/x/book-in-ledger"}}) {
        auto res = server.request(method, path);
        EXPECT_EQ(res.status, 401) << path;
        EXPECT_EQ(res.body, R"({"error_key":"error.unauthorized"})") << path;
    }
    EXPECT_EQ(server.get("/api/v1/ledger/detect", session(server.login())).body, R"({"found":false})");
    // With a session the route is reached, and a wrong method gives 405.
    EXPECT_EQ(server.request(Method::post, "/api/v1/ledger/detect", "", session(server.login())).status, 405);
}

}  // namespace
}  // namespace quorvane::testing
