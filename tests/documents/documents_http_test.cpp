// The document file routes through the real server: GET /api/v1/invoices/:id/pdf
// with the built-in renderer and with the template engine, and GET .../nodl; the
// engine is a local receiver on 127.0.0.1 that records what it gets.
#include <cairo.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "auth/secret.hpp"
#include "support/pdf_tools.hpp"
#include "support/company_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/run_async.hpp"
#include "support/sample_values.hpp"
#include "support/text_lines.hpp"
#include "support/webhook_receiver.hpp"
#include "documents/service.hpp"
#include "http/app_state.hpp"

namespace quorvane::testing {
namespace {

// Seeds one company with one relation, one finalized invoice and the settings for a letterhead.
// The tests then change rows with SQL or set() and ask for the document again, so what they see is
// the effect of the stored data on the next request.
class DocumentsTest : public CompanyTest {
protected:
    // The base SetUp has to run first, because the inserts below need its server_ and company_.
    void SetUp() override {
        CompanyTest::SetUp();
        server_->exec(
            "INSERT INTO relations (company_id, id, name, email, lang, street, postal_code, city, country, segment) "
            "VALUES (?1, 'R1', 'Jansen', 'jansen@example.test', 'nl', 'Dorpsstraat 1', '1234 AB', 'Utrecht', 'NL', "
            "'zakelijk')",
            {company_});
        server_->exec(
            "INSERT INTO invoices (company_id, id, number, relation_id, issue_date, due_date, currency, status, "
            "prices_include_vat, kind) VALUES (?1, 'inv-a', '2025-0001', 'R1', '2025-03-01', '2025-03-31', 'EUR', "
            "'sent', 0, 'invoice')",
            {company_});
        // The single seeded line fixes the amounts the tests look for: 10 times 100.00 is 1000.00,
        // the standard rate of 21% adds 210.00, and the total is 1210.00.
        add_line(1, "Consultancy", "10", "100.00", "item", "uur");
        set("company_address", "Kerkstraat 12");
        set("company_postcode_city", "3511 AB Utrecht");
        set("company_iban", "NL91ABNA0417164300");
    }

    void add_line(int nr, const std::string& description, const std::string& quantity, const std::string& price,
                  const std::string& type = "item", const std::string& unit = "") {
        server_->exec(
            "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, unit, unit_price, "
            "vat, line_type) VALUES (?1, 'inv-a', ?2, ?3, ?4, NULLIF(?5, ''), ?6, 'standard', ?7)",
            {company_, std::int64_t{nr}, description, quantity, unit, price, type});
    }

    // An upsert, so a test can override what SetUp or an earlier step stored under the same key.
    void set(const std::string& key, const std::string& value) {
        server_->exec(
            "INSERT INTO settings (company_id, key, value) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (company_id, key) DO UPDATE SET value = excluded.value",
            {company_, key, value});
    }

    // Replacing an asset updates its bytes but keeps the mime type of the first insert. The bytes
    // go in as a blob, so they may contain NUL.
    void asset(const std::string& name, const std::string& mime, const std::string& bytes) {
        server_->exec(
            "INSERT INTO company_assets (company_id, name, mime, data) VALUES (?1, ?2, ?3, ?4) "
            "ON CONFLICT (company_id, name) DO UPDATE SET data = excluded.data",
            {company_, name, mime, storage::Blob(bytes.begin(), bytes.end())});
    }

    HttpResult pdf(const std::string& id = "inv-a") { return server_->get(at("invoices/" + id + "/pdf")); }
    HttpResult nodl(const std::string& id = "inv-a") { return server_->get(at("invoices/" + id + "/nodl")); }

    // Call it after the receiver is running, since the URL carries its port. The extra slashes are
    // deliberate: requests must still arrive at "/render" and "/fill". Calling it again points the
    // company at another receiver and resets the renderer and the token.
    void use_engine(const WebhookReceiver& engine, const std::string& token = "") {
        set("pdf_renderer", "nodl");
        set("nodl_url", engine.url("") + "///");
        set("nodl_api_token", token);
    }
};

// Draws nothing on the surface; the tests care about the size and that the bytes are a decodable
// PNG.
std::string png_bytes(int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    std::string out;
    // Cairo may hand over the PNG in several pieces, hence the append. The callback is a plain C
    // function pointer, so the lambda cannot capture and reaches the string through the closure
    // argument.
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(surface);
    return out;
}

TEST_F(DocumentsTest, FinalizedInvoicePdf) {
    auto res = pdf();
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.header("content-type"), "application/pdf");
    EXPECT_EQ(res.header("content-disposition"), "inline; filename=\"factuur-2025-0001.pdf\"");
    PdfFile file(res.body);
    EXPECT_EQ(file.check().status, 0) << file.check().out;
    const auto text = file.text();
    // Amounts are drawn in Dutch notation, a dot for thousands and a comma for decimals: the
    // stored 100.00 appears as "€ 100,00" and the net total as "€ 1.000,00".
    for (const char* part :
         {"Factuur", "Factuurnummer: 2025-0001", "Factuurdatum: 2025-03-01", "Vervaldatum: 2025-03-31",
          "Aan:", "Jansen", "Dorpsstraat 1", "1234 AB Utrecht", "Consultancy (uur)", "€ 100,00", "21%", "€ 1.000,00",
          "€ 210,00", "€ 1.210,00", "Gelieve te betalen vóór 2025-03-31.", "Mijn bedrijf", "Kerkstraat 12",
          "IBAN: NL91ABNA0417164300"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    const auto fonts = file.fonts();
    // Six capitals and a plus sign before the font name mark a subset. The three yes columns, in
    // the layout pdffonts prints, stand for embedded, subset and having a Unicode map; without
    // that map, text could not be reliably extracted from the file.
    EXPECT_TRUE(
        std::regex_search(fonts, std::regex("[A-Z]{6}\\+DejaVuSans +(CID )?TrueType +[A-Za-z-]+ +yes +yes +yes")))
        << fonts;
    EXPECT_TRUE(
        std::regex_search(fonts, std::regex("[A-Z]{6}\\+DejaVuSans-Bold +(CID )?TrueType +[A-Za-z-]+ +yes +yes +yes")))
        << fonts;
}

TEST_F(DocumentsTest, DraftLanguageAndKind) {
    // A missing number is written in capitals in the document but in lower case in the file name.
    server_->exec("UPDATE invoices SET number = NULL, status = 'draft' WHERE company_id = ?1", {company_});
    auto res = pdf();
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(res.header("content-disposition"), "inline; filename=\"factuur-concept.pdf\"");
    EXPECT_NE(PdfFile(res.body).text().find("Factuurnummer: CONCEPT"), std::string::npos);

    server_->exec("UPDATE relations SET lang = 'en' WHERE company_id = ?1", {company_});
    EXPECT_NE(PdfFile(pdf().body).text().find("Invoice number: CONCEPT"), std::string::npos);

    // The relation is still English from the step above. The kind changes the title to Quote,
    // while the number label and the "factuur-" file name prefix stay those of an invoice.
    server_->exec("UPDATE invoices SET kind = 'quote', number = 'OFF-2026-0003' WHERE company_id = ?1", {company_});
    res = pdf();
    EXPECT_EQ(res.header("content-disposition"), "inline; filename=\"factuur-OFF-2026-0003.pdf\"");
    const auto text = PdfFile(res.body).text();
    EXPECT_NE(text.find("Quote"), std::string::npos) << text;
    EXPECT_NE(text.find("Invoice number: OFF-2026-0003"), std::string::npos) << text;
}

TEST_F(DocumentsTest, SixtyLinesTwoPagesHeaderOnceFooterOnTheLast) {
    for (int nr = 2; nr <= 60; ++nr) add_line(nr, "Regel " + std::to_string(nr), "1", "1.00");
    set("pdf_footer", "  KvK 123  ");
    auto res = pdf();
    ASSERT_EQ(res.status, 200);
    PdfFile file(res.body);
    EXPECT_EQ(file.pages(), 2);
    // The column heading must appear once in the whole document, so it is not repeated on page
    // two.
    EXPECT_EQ(count_of(file.text(), "Omschrijving"), 1);
    EXPECT_EQ(file.page_text(1).find("KvK 123"), std::string::npos);
    EXPECT_NE(file.page_text(2).find("KvK 123"), std::string::npos);
    set("pdf_footer", "   ");
    // A footer of blanks counts as no footer.
    EXPECT_EQ(PdfFile(pdf().body).text().find("KvK"), std::string::npos);
}

TEST_F(DocumentsTest, BadLinesMissingRelationAndUnknownDocument) {
    add_line(2, "Let op", "abc", "junk", "text");
    auto res = pdf();
    EXPECT_EQ(res.status, 200) << "a text line with junk amounts renders: " << res.body;

    server_->exec("UPDATE invoice_lines SET quantity = 'abc' WHERE company_id = ?1 AND line_nr = 1", {company_});
    res = pdf();
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, R"({"error_key":"error.invoice.invalid_quantity"})");
    // The quantity is repaired in the same update, so the price is the one thing left to reject.
    server_->exec("UPDATE invoice_lines SET quantity = '1', unit_price = 'x' WHERE company_id = ?1 AND line_nr = 1",
                  {company_});
    EXPECT_EQ(pdf().body, R"({"error_key":"error.invoice.invalid_price"})");
    server_->exec("UPDATE invoice_lines SET unit_price = '5' WHERE company_id = ?1 AND line_nr = 1", {company_});

    server_->exec("DELETE FROM relations WHERE company_id = ?1", {company_});
    res = pdf();
    ASSERT_EQ(res.status, 200);
    const auto text = PdfFile(res.body).text();
    // With the relation row gone, the id kept on the invoice is drawn as the recipient and the
    // labels are Dutch.
    EXPECT_NE(text.find("R1"), std::string::npos) << text;
    EXPECT_NE(text.find("Factuurnummer"), std::string::npos);

    res = pdf("nope");
    EXPECT_EQ(res.status, 404);
    EXPECT_EQ(res.body, R"({"error_key":"error.not_found"})");
    // This path names no company, unlike those built by at(), so the invoice is looked up outside
    // the test's company and not found.
    EXPECT_EQ(server_->get("/api/v1/invoices/inv-a/pdf").status, 404) << "another company's document";
}

TEST_F(DocumentsTest, LayoutAccentAndLogo) {
    set("pdf_layout", "klassiek");
    // PDF writes a colour as three fractions from 0 to 1: 37/255 is 0.145098, 99/255 is 0.388235
    // and 235/255 is 0.921569. This default accent is absent from the classic layout.
    EXPECT_EQ(PdfFile(pdf().body).uncompressed().find("0.145098 0.388235 0.921569"), std::string::npos);
    set("pdf_layout", " Modern ");
    // The layout name is matched regardless of case and surrounding blanks.
    EXPECT_NE(PdfFile(pdf().body).uncompressed().find("0.145098 0.388235 0.921569"), std::string::npos);
    set("pdf_accent_color", "##ff0000");
    // Leading hash signs are dropped even when doubled, so ff0000 becomes "1 0 0", and "rg" is the
    // PDF operator that sets an RGB fill colour.
    EXPECT_NE(PdfFile(pdf().body).uncompressed().find("1 0 0 rg"), std::string::npos);

    asset("logo", "image/png", png_bytes(200, 100));
    auto images = PdfFile(pdf().body).images();
    EXPECT_TRUE(std::regex_search(images, std::regex("image +200 +100 "))) << images;
    // The length is given explicitly because the first byte is NUL and would otherwise end the
    // string at once. A logo that cannot be decoded is left out and the document still renders.
    asset("logo", "image/png", std::string("\x00\x01\x02\x03", 4));
    auto res = pdf();
    EXPECT_EQ(res.status, 200);
    EXPECT_FALSE(std::regex_search(PdfFile(res.body).images(), std::regex("image +")));
}

TEST_F(DocumentsTest, NoncharactersInNamesLeaveTheWholePdf) {
    // Code points that Unicode reserves as noncharacters, from the basic plane and from a higher
    // one. Each is put in the middle of a name, and the expected "NameX" shows that it disappears
    // without a gap while the text after it is still drawn.
    for (const char* odd : {"\uFFFE", "\uFDD0", "\uFFFF", "\U0001FFFE"}) {
        SCOPED_TRACE(odd);
        server_->exec("UPDATE relations SET name = ?2 WHERE company_id = ?1", {company_, std::string("Name") + odd + "X"});
        // Replaces the whole company row, so it works whether or not one exists for this id.
        server_->exec("INSERT OR REPLACE INTO companies (id, name) VALUES (?1, ?2)",
                      {company_, std::string("Mijn") + odd + " bedrijf"});
        const auto res = pdf();
        ASSERT_EQ(res.status, 200) << res.body;
        const auto text = PdfFile(res.body).text();
        for (const char* part : {"Mijn bedrijf", "Aan:", "NameX", "Consultancy (uur)", "€ 1.210,00", "Gelieve te betalen"})
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
}

TEST_F(DocumentsTest, StoredTextIsKeptWholeAndDrawnWithoutControlsOrMarksPastThirty) {
    using namespace std::string_literals;
    // NUL, C0 controls, DEL and a C1 control between the letters, as JSON writes them.
    const std::string controlled = R"(a\u0000b\u0001c\u0009d\u000ae\u007ff\u0085g)";
    // The diaeresis takes two bytes in UTF-8, so the name is about 200 kB. The trailing "yz" shows
    // later whether text behind the marks survives.
    const std::string marks = "x" + repeated("\u0308", 100'000) + "yz";
    const std::string body =
        fmt::format(R"({{"name":"{}","street":"Dorpsstraat {}","postal_code":"1234 AB","city":"{}"}})", marks,
                    controlled, controlled);
    ASSERT_EQ(put("relations/R1", body).status, 200);
    server_->exec("UPDATE invoices SET reference = ?2 WHERE company_id = ?1", {company_, "ref " + marks});
    // The s suffix keeps the embedded NUL and what follows it; a plain literal would be cut off at
    // "na".
    add_line(2, "Tekst\x01 na\0 NUL"s, "1", "5.00");

    const auto stored = get("relations/R1");
    ASSERT_EQ(stored.status, 200);
    const auto relation = nlohmann::json::parse(stored.body);
    EXPECT_EQ(relation["name"], marks);
    // The literal is split after \x01 and \x7f because a hex escape takes in every hex digit that
    // follows, and both "c" and "f" are hex digits. The suffix applies to the joined whole, so the
    // NUL is kept.
    EXPECT_EQ(relation["city"], "a\0b\x01" "c\td\ne\x7f" "f\u0085g"s);

    const auto res = pdf();
    ASSERT_EQ(res.status, 200) << res.body;
    PdfFile file(res.body);
    const auto text = file.text();
    // Controls vanish without a blank in their place, tab and newline included, which is why the
    // city reads "abcdefg".
    for (const char* part : {"Dorpsstraat abcdefg", "1234 AB abcdefg", "Tekst na NUL", "Totaal", "Gelieve te betalen"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    // The name and the reference, a letter with 30 of its marks each.
    const auto raw = file.raw_text();
    EXPECT_EQ(count_of(raw, "\u0308"), 60);
    EXPECT_EQ(count_of(raw, "yz"), 2);
}

TEST_F(DocumentsTest, AFailedDrawingIsAnInternalErrorWithAnErrorLine) {
    LogCapture log;
    // The drawing is passed in as a callable, so a failure can be forced without finding an
    // invoice that causes one. The text of the failure goes to the log, and the caller receives
    // just the general error key.
    const auto pdf = run_async(documents::render_off_io(
        server_->state(), [] { return std::expected<std::string, std::string>(std::unexpected("invalid matrix")); }));
    ASSERT_FALSE(pdf.has_value());
    EXPECT_EQ(http::error_key(pdf.error()), "error.internal");
    const auto line = line_with(log.text(), "ERROR");
    EXPECT_NE(line.find("PDF tekenen mislukt: invalid matrix"), std::string::npos) << log.text();
}

TEST_F(DocumentsTest, EngineRendersThePdf) {
    WebhookReceiver engine(ReceiverScript{{200}, "%PDF-1.7 engine bytes"});
    // The blanks around the token must be gone in the header checked below.
    use_engine(engine, "  tok  ");
    auto res = pdf();
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.body, "%PDF-1.7 engine bytes");
    EXPECT_EQ(res.header("content-type"), "application/pdf");
    auto got = engine.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/render");
    EXPECT_EQ(got[0].header("x-api-token"), "tok");
    EXPECT_EQ(got[0].header("content-type"), "application/json");
    const auto body = nlohmann::json::parse(got[0].body);
    // Parsing and dumping again gives compact JSON with sorted members, so equality proves the
    // request was already sent in that form.
    EXPECT_EQ(body.dump(), got[0].body) << "compact, members sorted at every depth";
    EXPECT_EQ(body.at("to"), "pdf-ua");
    EXPECT_EQ(body.at("template").at("meta").at("title"), "Factuur");
    // Unlike the drawn document, the engine gets amounts with a decimal point and no thousands
    // separator, and the stored status 'sent' arrives as "open".
    EXPECT_EQ(body.at("data").dump(),
              R"({"adres":"Dorpsstraat 1, 1234 AB Utrecht","btw":"210.00","datum":"2025-03-01",)"
              R"("factuurnummer":"2025-0001","iban":"NL91ABNA0417164300","klant":"Jansen","regels":[)"
              R"({"aantal":"10","bedrag":"1000.00","omschrijving":"Consultancy","stukprijs":"100.00","type":"regel"}],)"
              R"("status":"open","subtotaal":"1000.00","totaal":"1210.00","vervaldatum":"2025-03-31"})");
}

TEST_F(DocumentsTest, OnlyExactlyNodlChoosesTheEngine) {
    WebhookReceiver engine(ReceiverScript{{200}, "%PDF-1.7"});
    use_engine(engine);
    // The loop overrides the renderer that use_engine just stored. The value is compared as it
    // stands, so other capitals or a leading blank mean the built-in renderer.
    for (const char* value : {"Nodl", " nodl", "builtin", ""}) {
        set("pdf_renderer", value);
        auto res = pdf();
        ASSERT_EQ(res.status, 200);
        // The engine's reply would be the eight bytes "%PDF-1.7", so a body above 1000 bytes must
        // have been drawn here.
        EXPECT_GT(res.body.size(), 1000u) << value;
    }
    EXPECT_EQ(engine.answered(), 0u);
}

TEST_F(DocumentsTest, EngineRefusalsAndNonPdfReplies) {
    {
        // The engine's own 404 must not reach the client as a 404, which would read as an unknown
        // invoice. It becomes a 400 with an engine error key, and the status and reply text go to
        // the log.
        WebhookReceiver engine(ReceiverScript{{404}, "not found"});
        use_engine(engine);
        LogCapture log;
        auto res = pdf();
        EXPECT_EQ(res.status, 400);
        EXPECT_EQ(res.body, R"({"error_key":"error.nodl.failed"})");
        const auto text = log.text();
        EXPECT_EQ(count_of(text, "WARN"), 1) << text;
        EXPECT_NE(text.find("quorvane_api::nodl"), std::string::npos) << text;
        EXPECT_NE(text.find("nodl-serve render gaf 404 Not Found: not found"), std::string::npos) << text;
    }
    {
        // A 200 is not enough on the PDF route: a body that does not look like a PDF is refused as
        // well.
        WebhookReceiver engine(ReceiverScript{{200}, "<html>hello</html>"});
        use_engine(engine);
        EXPECT_EQ(pdf().body, R"({"error_key":"error.nodl.failed"})");
    }
    {
        WebhookReceiver engine(ReceiverScript{{422}, ""});
        use_engine(engine);
        LogCapture log;
        EXPECT_EQ(pdf().body, R"({"error_key":"error.nodl.failed"})");
        // With an empty reply the line still ends in the colon and blank, with nothing behind
        // them.
        EXPECT_NE(log.text().find("nodl-serve render gaf 422 Unprocessable Entity: "), std::string::npos);
    }
}

TEST_F(DocumentsTest, EngineStatusWithoutStandardPhrase) {
    // The phrase in the log comes from a limited table: 429 and 418 are logged as unknown just
    // like 499 and 599, while 503 keeps its phrase.
    const std::pair<int, const char*> cases[] = {
        {599, "599 <unknown status code>"}, {499, "499 <unknown status code>"}, {429, "429 <unknown status code>"},
        {418, "418 <unknown status code>"}, {503, "503 Service Unavailable"},
    };
    for (const auto& [status, logged] : cases) {
        WebhookReceiver engine(ReceiverScript{{status}, "busy"});
        use_engine(engine);
        LogCapture log;
        EXPECT_EQ(pdf().body, R"({"error_key":"error.nodl.failed"})") << status;
        EXPECT_NE(log.text().find(std::string("nodl-serve render gaf ") + logged + ": busy"), std::string::npos)
            << log.text();
    }
}

TEST_F(DocumentsTest, EngineStoppedIsUnreachable) {
    // Nothing listens on this port, so the connection is refused. That gives a different key from
    // an engine that answers with an error.
    const auto port = closed_port();
    set("pdf_renderer", "nodl");
    set("nodl_url", fmt::format("http://127.0.0.1:{}", port));
    LogCapture log;
    auto res = pdf();
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, R"({"error_key":"error.nodl.unreachable"})");
    const auto text = log.text();
    EXPECT_EQ(count_of(text, "WARN"), 1) << text;
    EXPECT_NE(text.find(fmt::format("nodl-serve onbereikbaar (http://127.0.0.1:{}/render): ", port)), std::string::npos)
        << text;
    set("nodl_url", "");
    // An empty URL gets the same answer as an engine that is down.
    EXPECT_EQ(pdf().body, R"({"error_key":"error.nodl.unreachable"})");
}

TEST_F(DocumentsTest, TokenOnlyToLoopbackOrHttps) {
    set("pdf_renderer", "nodl");
    set("nodl_url", "http://engine.example.invalid:8787");
    set("nodl_api_token", "secret");
    LogCapture log;
    EXPECT_EQ(pdf().body, R"({"error_key":"error.nodl.unreachable"})");
    EXPECT_EQ(log.text().find("secret"), std::string::npos);
    // The logged reason shows that the request was held back because of the token, before the host
    // name mattered; names under ".invalid" never resolve.
    EXPECT_NE(log.text().find("nodl-serve onbereikbaar (http://engine.example.invalid:8787/render): token only "
                              "sent over https or to a loopback host"),
              std::string::npos)
        << log.text();
    set("nodl_url", "http://127.0.0.1.example.invalid:8787");
    EXPECT_EQ(pdf().body, R"({"error_key":"error.nodl.unreachable"})");
    EXPECT_NE(log.text().find("(http://127.0.0.1.example.invalid:8787/render): token only"), std::string::npos)
        << log.text();
}

TEST_F(DocumentsTest, BlankTokenSendsNoHeaderAndTemplatesFallBack) {
    WebhookReceiver engine(ReceiverScript{{200}, "%PDF-1.7"});
    use_engine(engine, "   ");
    asset("invoice_template", "application/json", R"({"x":1})");
    ASSERT_EQ(pdf().status, 200);
    // A company template that does not parse is no error for the client; the built-in template
    // takes its place.
    asset("invoice_template", "application/json", "not json");
    ASSERT_EQ(pdf().status, 200);
    // The company's asset belongs to invoices, so an order gets its own built-in template, titled
    // "Offerte".
    server_->exec("UPDATE invoices SET kind = 'order' WHERE company_id = ?1", {company_});
    ASSERT_EQ(pdf().status, 200);
    auto got = engine.wait_for(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_FALSE(got[0].has_header("x-api-token"));
    EXPECT_EQ(nlohmann::json::parse(got[0].body).at("template").dump(), R"({"x":1})");
    EXPECT_EQ(nlohmann::json::parse(got[1].body).at("template").at("meta").at("title"), "Factuur");
    EXPECT_EQ(nlohmann::json::parse(got[2].body).at("template").at("meta").at("title"), "Offerte");
}

TEST_F(DocumentsTest, NodlRouteAnswersTheEngineBytes) {
    // These bytes do not start like a PDF, yet this route passes them on unchanged, where the PDF
    // route would refuse them.
    WebhookReceiver engine(ReceiverScript{{200}, "NODL\x01filled"});
    use_engine(engine);
    set("pdf_renderer", "builtin");  // the nodl route uses the engine whatever the setting says
    auto res = nodl();
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.body, "NODL\x01filled");
    EXPECT_EQ(res.header("content-type"), "application/nodl");
    EXPECT_EQ(res.header("content-disposition"), "attachment; filename=\"factuur-2025-0001.nodl\"");
    auto got = engine.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].target, "/fill");
    const auto body = nlohmann::json::parse(got[0].body);
    // The fill request names no output format, unlike the render request with its "to" member.
    EXPECT_FALSE(body.contains("to"));
    EXPECT_EQ(body.at("data").at("klant"), "Jansen");
}

TEST_F(DocumentsTest, NodlRouteFailures) {
    {
        WebhookReceiver engine(ReceiverScript{{500}, "boom"});
        use_engine(engine);
        EXPECT_EQ(nodl().body, R"({"error_key":"error.nodl.failed"})");
    }
    set("nodl_url", fmt::format("http://127.0.0.1:{}", closed_port()));
    EXPECT_EQ(nodl().body, R"({"error_key":"error.nodl.unreachable"})");
    EXPECT_EQ(nodl("nope").status, 404);
    // An empty reply with status 200 is a success here and is passed on as an empty body.
    WebhookReceiver empty(ReceiverScript{{200}, ""});
    use_engine(empty);
    auto res = nodl();
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "");
}

TEST_F(DocumentsTest, PaidInvoiceDataSaysBetaald) {
    // Every other engine test leaves the invoice at 'sent', which is reported as "open".
    server_->exec("UPDATE invoices SET status = 'paid' WHERE company_id = ?1", {company_});
    WebhookReceiver engine(ReceiverScript{{200}, "x"});
    use_engine(engine);
    ASSERT_EQ(nodl().status, 200);
    EXPECT_EQ(nlohmann::json::parse(engine.wait_for(1)[0].body).at("data").at("status"), "betaald");
}

TEST_F(DocumentsTest, BaseUrlPathEncryptedTokenAndLoggedUrl) {
    WebhookReceiver engine(ReceiverScript{{200}, "%PDF-1.4"});
    set("pdf_renderer", "nodl");
    set("nodl_url", engine.url("/engine/v1//"));
    set("nodl_api_token", auth::encrypt_secret(server_->state().secret_key, " geheim ").value());
    ASSERT_EQ(pdf().status, 200);
    auto got = engine.wait_for(1);
    // The path of the base URL is kept, its trailing slashes are dropped, and the route name is
    // added.
    EXPECT_EQ(got[0].target, "/engine/v1/render");
    // The token is decrypted first and trimmed afterwards, since the blanks were inside the
    // encrypted text.
    EXPECT_EQ(got[0].header("x-api-token"), "geheim");

    const auto port = closed_port();
    set("nodl_url", fmt::format("http://user:pw@127.0.0.1:{}/x?key=1", port));
    LogCapture log;
    EXPECT_EQ(pdf().body, R"({"error_key":"error.nodl.unreachable"})");
    const auto text = log.text();
    // The logged URL ends at the path: the user and password before the host and everything from
    // the question mark on are left out, so neither secret ends up in the log.
    EXPECT_NE(text.find(fmt::format("nodl-serve onbereikbaar (http://127.0.0.1:{}/x): ", port)), std::string::npos)
        << text;
    EXPECT_EQ(text.find("pw"), std::string::npos) << text;
    EXPECT_EQ(text.find("key=1"), std::string::npos) << text;
}

TEST_F(DocumentsTest, CompanyIdIsTrimmedAndOtherCompaniesStayApart) {
    // The encoded blanks around the id decode to spaces and are trimmed before the company is
    // looked up.
    auto res = server_->get("/api/v1/invoices/inv-a/pdf?company_id=%20" + company_ + "%20");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(server_->get("/api/v1/invoices/inv-a/nodl?company_id=someone-else").status, 404);
    // at() already adds the company id, so this request carries two. It is rejected rather than
    // settled by picking one of them.
    EXPECT_EQ(server_->get(at("invoices/inv-a/pdf", "&company_id=x")).status, 400) << "company_id given twice";
}

}  // namespace
}  // namespace quorvane::testing
