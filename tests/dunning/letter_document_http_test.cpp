// GET /api/v1/invoices/:id/dunning/pdf through the real server: the built-in
// letter (checked with pdftotext) and the template engine's, with the letter
// data the engine receives. The route only reads.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "common/dates.hpp"
#include "support/pdf_tools.hpp"
#include "support/company_fixture.hpp"
#include "support/dunning_ladder.hpp"
#include "support/log_capture.hpp"
#include "support/webhook_receiver.hpp"
#include "support/sample_values.hpp"

namespace quorvane::testing {
namespace {

using quorvane::testing::day;

// Fetches the dunning letter of one seeded invoice over HTTP and checks the PDF, or the request
// that went to the template engine. SetUp() stores the data, set() and sql() change settings or
// rows before a request, letter() gives the raw response and letter_text() the text drawn in it.
// Changes are made in the database of the running server, so a later request in the same test sees
// what an earlier step stored.
class DunningLetterTest : public CompanyTest {
protected:
    // The built-in ladder, customer R1 and invoice inv-a: 1210.00 open, 40 days overdue.
    void SetUp() override {
        // The base class provides server_ and company_, which the statements below use, so its
        // SetUp() has to run first.
        CompanyTest::SetUp();
        insert_dunning_ladder(*server_, company_);
        server_->exec(
            "INSERT INTO relations (company_id, id, name, email, lang, street, postal_code, city, country, segment, "
            "tax_ident) VALUES (?1, 'R1', 'Jansen', 'jansen@example.test', 'nl', 'Dorpsstraat 1', '1234 AB', "
            "'Utrecht', 'NL', 'zakelijk', 'NL999999999B01')",
            {company_});
        server_->exec(
            "INSERT INTO invoices (company_id, id, number, relation_id, issue_date, due_date, currency, status, kind) "
            "VALUES (?1, 'inv-a', '2025-0001', 'R1', ?2, ?3, 'EUR', 'sent', 'invoice')",
            {company_, day(-70), day(-40)});
        // Ten hours at 100.00 make 1000.00, and the standard rate of 21 percent brings the open
        // amount to 1210.00.
        server_->exec(
            "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, unit, unit_price, vat, "
            "line_type) VALUES (?1, 'inv-a', 1, 'Consultancy', '10', 'uur', '100.00', 'standard', 'item')",
            {company_});
    }
    // The company id is the one parameter bound, so a statement passed here refers to it as ?1 and
    // writes its other values out.
    void sql(const std::string& statement) { server_->exec(statement, {company_}); }
    void set(const std::string& key, const std::string& value) {
        server_->exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)",
                      {company_, key, value});
    }
    // The query starts with its own "&", as in "&level=3", because it is added to what at()
    // builds.
    HttpResult letter(const std::string& query = "") {
        return server_->get(at("invoices/inv-a/dunning/pdf", query));
    }
    // EXPECT is used because ASSERT needs a function without a return value. A failed request
    // therefore shows its body and the text is still read from it.
    std::string letter_text(const std::string& query = "") {
        auto res = letter(query);
        EXPECT_EQ(res.status, 200) << res.body;
        return PdfFile(res.body).text();
    }
};

TEST_F(DunningLetterTest, BuiltInLetterOfTheDueLevel) {
    // No level is asked for, so the route picks the one that is due. Nothing has been logged for
    // the invoice yet, and the first level comes out.
    auto res = letter();
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.header("content-type"), "application/pdf");
    EXPECT_EQ(res.header("content-disposition"), R"(inline; filename="aanmaning-2025-0001.pdf")");
    PdfFile file(res.body);
    EXPECT_EQ(file.check().status, 0);
    const std::string text = file.text();
    for (const std::string& part :
         {std::string("Mijn bedrijf"), "Datum: " + day(0), std::string("Jansen"), std::string("Dorpsstraat 1"),
          std::string("1234 AB Utrecht"),
          std::string("Betreft: Herinnering: factuur 2025-0001 (Betalingsherinnering)"), std::string("Beste Jansen,"),
          "Factuur 2025-0001 (vervallen " + day(-40) + ")", std::string("Openstaand bedrag"),
          std::string("€ 1.210,00"), std::string("Te voldoen")})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    // The first level charges no costs, and the row is left out instead of showing a zero.
    EXPECT_EQ(text.find("Incassokosten"), std::string::npos);
    EXPECT_EQ(text.find("NL999999999B01"), std::string::npos) << "no VAT line for the customer";

    // Fetching the letter must not count as sending it. A row here would make the next request
    // move on from this level.
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM dunning_log WHERE company_id = ?1", {company_}), "0");
}

TEST_F(DunningLetterTest, RequestedLevelLanguageAndErrors) {
    // Level 3 can be requested although level 1 is the one due. Its costs are 15 percent of
    // 1210.00, which is 181.50, and with 10.61 interest the total is 1210.00 + 181.50 + 10.61 =
    // 1402.11.
    const std::string wik = letter_text("&level=3");
    for (const char* part : {"Incassokosten", "€ 181,50", "Rente", "€ 10,61", "€ 1.402,11"})
        EXPECT_NE(wik.find(part), std::string::npos) << part << "\n" << wik;

    // The labels follow the language stored with the customer. The request itself carries no
    // language.
    sql("UPDATE relations SET lang = 'de' WHERE company_id = ?1");
    const std::string de = letter_text();
    for (const std::string& part : {std::string("Betreff:"), "Rechnung 2025-0001 (fällig " + day(-40) + ")",
                                    std::string("Offener Betrag"), std::string("Zu zahlen")})
        EXPECT_NE(de.find(part), std::string::npos) << part << "\n" << de;

    // The ladder has no level 9, so asking for it is an error and does not fall back to another
    // level.
    EXPECT_EQ(letter("&level=9").body, R"({"error_key":"error.not_found"})");
    EXPECT_EQ(server_->get(at("invoices/nope/dunning/pdf")).status, 404);
    // With the third level recorded as sent, no further level is due. A request without a level
    // then gets an error instead of a repeat of the last letter.
    sql("INSERT INTO dunning_log (company_id, id, invoice_id, level_ordinal, channel, sent_at) VALUES "
        "(?1, 'l3', 'inv-a', 3, 'post', '2025-01-01T00:00:00+00:00')");
    EXPECT_EQ(letter().body, R"({"error_key":"error.dunning.nothing_due"})");
}

TEST_F(DunningLetterTest, CustomerWithoutRelationAndLetterheadFromSettings) {
    set("company_address", "Kerkstraat 12");
    set("company_iban", "  NL91ABNA0417164300  ");
    // The invoice still refers to R1, which now has no row. The letter is made all the same and
    // greets the customer by that id.
    sql("DELETE FROM relations WHERE company_id = ?1");
    const std::string text = letter_text();
    EXPECT_NE(text.find("Kerkstraat 12"), std::string::npos);
    EXPECT_NE(text.find("IBAN: NL91ABNA0417164300"), std::string::npos);
    EXPECT_NE(text.find("Beste R1,"), std::string::npos) << text;
}

TEST_F(DunningLetterTest, EngineReceivesTheLetterData) {
    // The receiver plays the engine and answers with a fixed body. That body is enough to be taken
    // as a PDF and comes back to the client unchanged.
    WebhookReceiver engine(ReceiverScript{{200}, "%PDF-1.7 engine letter"});
    set("pdf_renderer", "nodl");
    set("nodl_url", engine.url(""));
    set("company_iban", " NL91 ");
    auto res = letter();
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.body, "%PDF-1.7 engine letter");
    auto got = engine.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    // The setting holds the base address, and the server adds the "/render" path itself.
    EXPECT_EQ(got[0].target, "/render");
    const auto body = nlohmann::json::parse(got[0].body);
    EXPECT_EQ(body.at("template").at("meta").at("title"), "Aanmaning");
    const auto& data = body.at("data");
    // The IBAN is trimmed where it is part of the sender's block. The separate "iban" member below
    // keeps the blanks of the setting.
    EXPECT_EQ(data.at("afzender"), "Mijn bedrijf\nIBAN: NL91");
    EXPECT_EQ(data.at("klant"), "Jansen");
    EXPECT_EQ(data.at("adres"), "Dorpsstraat 1, 1234 AB Utrecht");
    EXPECT_EQ(data.at("datum"), day(0));
    EXPECT_EQ(data.at("factuurdatum"), day(-70));
    EXPECT_EQ(data.at("vervaldatum"), day(-40));
    EXPECT_EQ(data.at("iban"), " NL91 ");
    EXPECT_EQ(data.at("openstaand"), "1210.00");
    EXPECT_EQ(data.at("totaal"), "1210.00");
    // Costs and interest that are zero are left out of the data altogether, so a template can test
    // whether the member exists.
    EXPECT_FALSE(data.contains("kosten"));
    EXPECT_FALSE(data.contains("rente"));
    EXPECT_EQ(data.at("alineas").size(), 4u);
    EXPECT_EQ(data.at("alineas")[0].at("tekst"), "Beste Jansen,");

    auto costs = letter("&level=2");
    ASSERT_EQ(costs.status, 200);
    // The receiver keeps the earlier request, so the one for level 2 is at index 1 once two have
    // arrived. The costs of 15 on 1210.00 give 1225.00.
    const auto second = nlohmann::json::parse(engine.wait_for(2).at(1).body).at("data");
    EXPECT_EQ(second.at("kosten"), "15");
    EXPECT_EQ(second.at("totaal"), "1225.00");
}

TEST_F(DunningLetterTest, EngineTemplateFallbackAndFailures) {
    {
        WebhookReceiver engine(ReceiverScript{{200}, "%PDF-1.7"});
        set("pdf_renderer", "nodl");
        set("nodl_url", engine.url(""));
        // The stored template is not valid JSON. The letter must still be made, with a template
        // titled "Aanmaning" in the request.
        sql("INSERT INTO company_assets (company_id, name, mime, data) VALUES (?1, 'dunning_template', "
            "'application/json', CAST('not json' AS BLOB))");
        ASSERT_EQ(letter().status, 200);
        EXPECT_EQ(nlohmann::json::parse(engine.wait_for(1).at(0).body).at("template").at("meta").at("title"),
                  "Aanmaning");
    }
    {
        // The status of 200 is not enough: an answer that is no PDF is reported as a failure and
        // not passed on to the client. Each receiver lives in its own block, so `nodl_url` is set
        // again for the new one.
        WebhookReceiver engine(ReceiverScript{{200}, "<html>no pdf</html>"});
        set("nodl_url", engine.url(""));
        EXPECT_EQ(letter().body, R"({"error_key":"error.nodl.failed"})");
    }
    {
        WebhookReceiver engine(ReceiverScript{{500}, "down"});
        set("nodl_url", engine.url(""));
        LogCapture log;
        auto res = letter();
        // The engine's own 500 is not handed through. The client gets a 400 with the same error
        // key as for an answer that is no PDF.
        EXPECT_EQ(res.status, 400);
        EXPECT_EQ(res.body, R"({"error_key":"error.nodl.failed"})");
    }
    // Any other renderer value draws the built-in letter.
    set("pdf_renderer", " nodl");
    // The setting is compared with its leading blank, so " nodl" does not select the engine.
    // `nodl_url` still names the receiver of the last block, which is gone by now, so a call to it
    // could not have produced this letter.
    EXPECT_NE(letter_text().find("Te voldoen"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::testing
