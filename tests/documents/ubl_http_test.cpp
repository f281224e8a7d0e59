// GET /api/v1/invoices/:id/ubl through the real server: the download and its
// refusals, and every file the server writes for complete data run through the
// Dutch validator (UBL 2.1 schema + SI-UBL 2.0), as a receiver would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/decimal.hpp"
#include "support/pdf_tools.hpp"
#include "support/company_fixture.hpp"
#include "support/outside_files.hpp"
#include "support/temp_dir.hpp"
#include "xml_element.hpp"

namespace quorvane::testing {
namespace {

// Fields hold the text of the database columns, so a test can store a price such as "12,50" that
// does not parse. UblTest::invoice stores an empty discount or unit as NULL; an empty quantity
// stays an empty text.
struct Line {
    std::string description;
    std::string quantity;
    std::string price;
    std::string vat = "standard";
    std::string discount = "";
    std::string unit = "";
    std::string type = "item";
};

// The defaults describe a sent invoice to NL1 with a due date. Tests name just the fields they
// change, and C++ wants designated initializers in the order of declaration, so moving a field
// here can stop the tests below from compiling.
struct Doc {
    std::string relation = "NL1";
    std::string number = "2025-0042";  // "" for a draft
    std::string kind = "invoice";
    bool prices_include_vat = false;
    std::string reference = "";
    std::string notes = "";
    std::string due_date = "2025-03-31";  // "" for none
};

// Invoices, relations and settings are written straight into the database, past the API, so tests
// can also store data that the download has to refuse or repair. The download and the logo go
// through HTTP requests.
class UblTest : public CompanyTest {
protected:
    void SetUp() override {
        // GoogleTest does not call a base class's SetUp from an override; set and relation below
        // need its server_ and company_.
        CompanyTest::SetUp();
        set("company_address", "Kerkstraat 12");
        set("company_postcode_city", "3511 AB Utrecht");
        set("company_vat", "NL123456789B01");
        set("company_kvk", "12345678");
        set("company_iban", "NL91ABNA0417164300");
        set("company_email", "factuur@example.test");
        relation("NL1", "Jansen & Zonen <BV>", "NL", "87654321", "NL987654321B01", "1234 AB", "Amsterdam");
        // The empty commerce number is stored as NULL, so files for BE1 show a customer without a
        // registration number.
        relation("BE1", "Dupont SPRL", "BE", "", "BE0123456789", "1000", "Brussel");
    }

    void set(const std::string& key, const std::string& value) {
        server_->exec(
            "INSERT INTO settings (company_id, key, value) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (company_id, key) DO UPDATE SET value = excluded.value",
            {company_, key, value});
    }

    // An empty kvk or vat becomes NULL, meaning not given. Values are bound by position, so the
    // list has to follow ?1 to ?8, which is not the order of the parameters: country comes last.
    void relation(const std::string& id, const std::string& name, const std::string& country, const std::string& kvk,
                  const std::string& vat, const std::string& postcode, const std::string& city) {
        server_->exec(
            "INSERT INTO relations (company_id, id, name, email, commerce_nr, tax_ident, street, postal_code, city, "
            "country) VALUES (?1, ?2, ?3, 'inkoop@example.test', NULLIF(?4, ''), NULLIF(?5, ''), 'Dorpsstraat 1', "
            "?6, ?7, ?8)",
            {company_, id, name, kvk, vat, postcode, city, country});
    }

    // The number decides the status: "" is stored as NULL with status draft, anything else as
    // sent. An empty reference is stored as it is, so the fallback to the number is tried with an
    // empty text, not with NULL. The due date is bound last, as ?9, though its column comes
    // earlier.
    void invoice(const std::string& id, const std::vector<Line>& lines, const Doc& doc = {}) {
        server_->exec(
            "INSERT INTO invoices (company_id, id, number, relation_id, issue_date, due_date, currency, status, "
            "prices_include_vat, kind, reference, notes) VALUES (?1, ?2, NULLIF(?3, ''), ?4, '2025-03-01', "
            "NULLIF(?9, ''), 'EUR', CASE WHEN ?3 = '' THEN 'draft' ELSE 'sent' END, ?5, ?6, NULLIF(?7, ''), "
            "NULLIF(?8, ''))",
            {company_, id, doc.number, doc.relation, std::int64_t{doc.prices_include_vat}, doc.kind, doc.reference,
             doc.notes, doc.due_date});
        std::int64_t nr = 0;
        for (const auto& l : lines)
            server_->exec(
                "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, unit, unit_price, "
                "vat, discount_pct, line_type) VALUES (?1, ?2, ?3, ?4, ?5, NULLIF(?6, ''), ?7, ?8, NULLIF(?9, ''), "
                "?10)",
                {company_, id, ++nr, l.description, l.quantity, l.unit, l.price, l.vat, l.discount, l.type});
    }

    HttpResult ubl(const std::string& id, const std::string& query = "") {
        return server_->get(at("invoices/" + id + "/ubl", query));
    }

    // The company's logo uploaded as a user does, or removed.
    void logo(bool present) {
        // A red 1 x 1 PNG.
        static const std::string png(
            "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00"
            "\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf"
            "\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
            69);
        // Removing is expected to give 200 as well, even where this fixture has uploaded no logo,
        // so a test can ask for either state without knowing the present one.
        const auto res = present
                             ? server_->request(Method::post, at("branding/logo"), png, {{"content-type", "image/png"}})
                             : server_->request(Method::delete_, at("branding/logo"));
        ASSERT_EQ(res.status, 200) << res.body;
    }
};

// A fresh directory for the written files, removed afterwards.
struct TempDir {
    std::filesystem::path dir = make_temp_dir();
    ~TempDir() {
        // With an error code remove_all reports a failure instead of throwing; an exception
        // leaving a destructor would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    const std::filesystem::path& path() const { return dir; }
};

// Looks for the exact text, so a part with its indentation and line break also pins the layout,
// and one that spans several lines pins their order.
bool has(const std::string& xml, const std::string& part) { return xml.find(part) != std::string::npos; }

// Files run through the validator together (compiling its rules takes most of the time).
class ValidatorRun {
public:
    // The name becomes the file name, so it has to be unique within a run: a second file of that
    // name would replace the first while both are counted.
    void add(const std::string& name, const std::string& xml) {
        const auto path = dir_.path() / (name + ".xml");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the validator reads it.
        std::ofstream(path, std::ios::binary) << xml;
        files_ += " '" + path.string() + "'";
        ++count_;
    }

    // The exit status alone would not show that the validator read the whole list, so the number
    // in its output has to match too: 5 files added must give "5 file(s) pass".
    void expect_pass(const std::filesystem::path& validator) const {
        const auto check = run_tool("'" + validator.string() + "'" + files_);
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_NE(check.out.find(std::to_string(count_) + " file(s) pass"), std::string::npos) << check.out;
    }

private:
    TempDir dir_;
    std::string files_;
    std::size_t count_ = 0;
};

TEST_F(UblTest, StandardInvoiceDownload) {
    // 10 x 100.00 = 1000.00, plus 21% = 210.00, makes the 1210.00 expected below. The unit "uur"
    // turns into HUR, and the buyer reference shows the number because no reference is given.
    invoice("inv", {{"Consultancy", "10", "100.00", "standard", "", "uur"}});
    // If the payment were taken off, the payable amount would read 710.00.
    server_->exec(
        "INSERT INTO payments (company_id, id, invoice_id, amount, paid_on) VALUES (?1, 'p1', 'inv', '500.00', "
        "'2025-03-10')",
        {company_});
    const auto res = ubl("inv");
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.header("content-type"), "application/xml");
    EXPECT_EQ(res.header("content-disposition"), "attachment; filename=\"factuur-2025-0042.xml\"");
    const auto& xml = res.body;
    for (const char* part : {
             "  <cbc:ID>2025-0042</cbc:ID>\n",
             "  <cbc:DueDate>2025-03-31</cbc:DueDate>\n",
             "  <cbc:BuyerReference>2025-0042</cbc:BuyerReference>\n",
             "    <cbc:InvoicedQuantity unitCode=\"HUR\">10</cbc:InvoicedQuantity>\n",
             "      <cbc:PriceAmount currencyID=\"EUR\">100.00</cbc:PriceAmount>\n",
             "    <cbc:LineExtensionAmount currencyID=\"EUR\">1000.00</cbc:LineExtensionAmount>\n",
             "    <cbc:TaxAmount currencyID=\"EUR\">210.00</cbc:TaxAmount>\n",
             "    <cbc:PayableAmount currencyID=\"EUR\">1210.00</cbc:PayableAmount>\n",  // payments not deducted
             "        <cbc:CityName>Utrecht</cbc:CityName>\n        <cbc:PostalZone>3511 AB</cbc:PostalZone>\n",
             "        <cbc:CompanyID schemeID=\"0106\">12345678</cbc:CompanyID>\n",
             "<cac:PartyName><cbc:Name>Jansen &amp; Zonen &lt;BV&gt;</cbc:Name></cac:PartyName>",
             "    <cbc:PaymentID>2025-0042</cbc:PaymentID>\n",
         })
        EXPECT_TRUE(has(xml, part)) << part << "\n" << xml;
    EXPECT_TRUE(xml.ends_with("</Invoice>\n"));
    EXPECT_FALSE(has(xml, "\r"));
}

TEST_F(UblTest, DraftIsConceptAndReferenceIsTheBuyerReference) {
    // The empty number makes this a draft, and the file then shows CONCEPT where the number would
    // stand, also as the payment reference. The buyer reference does not need the number here,
    // since PO-77 is given.
    invoice("draft", {{"Werk", "1", "50"}}, {.number = "", .reference = "PO-77"});
    const auto res = ubl("draft", "%20");
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.header("content-disposition"), "attachment; filename=\"factuur-concept.xml\"");
    EXPECT_TRUE(has(res.body, "  <cbc:ID>CONCEPT</cbc:ID>\n"));
    EXPECT_TRUE(has(res.body, "    <cbc:PaymentID>CONCEPT</cbc:PaymentID>\n"));
    EXPECT_TRUE(has(res.body, "  <cbc:BuyerReference>PO-77</cbc:BuyerReference>\n"));
}

TEST_F(UblTest, Refusals) {
    // These three have a readable line, so their kind alone gets them refused.
    invoice("quote", {{"Werk", "1", "50"}}, {.number = "OFF-2025-0003", .kind = "quote"});
    invoice("order", {{"Werk", "1", "50"}}, {.number = "ORD-2025-0001", .kind = "order"});
    invoice("credit", {{"Werk", "1", "50"}}, {.number = "CN-2025-0001", .kind = "credit_note"});
    // A text line is not an item line: this invoice has a row and still counts as having no lines,
    // just like the empty one.
    invoice("text-only", {{"Alleen tekst", "0", "0", "standard", "", "", "text"}});
    invoice("empty", {});
    invoice("bad-price", {{"Werk", "1", "12,50"}});
    invoice("bad-quantity", {{"Werk", "twee", "12.50"}});
    const struct {
        std::string id;
        int status;
        std::string body;
    } cases[] = {
        {"quote", 400, R"({"error_key":"error.invoice.ubl_only_invoice"})"},
        {"order", 400, R"({"error_key":"error.invoice.ubl_only_invoice"})"},
        {"credit", 400, R"({"error_key":"error.invoice.ubl_only_invoice"})"},
        {"text-only", 400, R"({"error_key":"error.invoice.ubl_no_lines"})"},
        {"empty", 400, R"({"error_key":"error.invoice.ubl_no_lines"})"},
        {"bad-price", 400, R"({"error_key":"error.invoice.invalid_price"})"},
        {"bad-quantity", 400, R"({"error_key":"error.invoice.invalid_quantity"})"},
        {"no-such-id", 404, R"({"error_key":"error.not_found"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto res = ubl(c.id);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, c.body);
    }
    // The document exists and gives its owner 400 for its kind. Another company gets the same 404
    // as for an unknown id, so the answer does not tell that it exists.
    EXPECT_EQ(server_->get("/api/v1/invoices/quote/ubl?company_id=someone-else").status, 404)
        << "another company's document is not found";
}

TEST_F(UblTest, UnknownRelationAndBlankSettingsFallBack) {
    relation("gone", "Weg BV", "NL", "", "", "1234 AB", "Ergens");
    invoice("orphan", {{"Werk", "1", "50"}}, {.relation = "gone"});
    // Removed after the invoice is stored, so the download finds no relation and has to fall back
    // to a name and country of its own.
    server_->exec("DELETE FROM relations WHERE company_id = ?1 AND id = 'gone'", {company_});
    set("company_iban", "   ");
    set("company_postcode_city", "Utrecht");
    const auto res = ubl("orphan");
    ASSERT_EQ(res.status, 200) << res.body;
    // The block is matched as one piece, so an empty street, city or postcode element in the
    // address would fail the test.
    EXPECT_TRUE(has(res.body,
                    "  <cac:AccountingCustomerParty>\n"
                    "    <cac:Party>\n"
                    "      <cac:PartyName><cbc:Name>Onbekende afnemer</cbc:Name></cac:PartyName>\n"
                    "      <cac:PostalAddress>\n"
                    "        <cac:Country><cbc:IdentificationCode>NL</cbc:IdentificationCode></cac:Country>\n"
                    "      </cac:PostalAddress>\n"))
        << res.body;
    // An IBAN of blanks counts as missing, and without an account there is no PaymentMeans block.
    EXPECT_FALSE(has(res.body, "PaymentMeans"));
    EXPECT_TRUE(has(res.body, "        <cbc:CityName>Utrecht</cbc:CityName>\n"));
    EXPECT_FALSE(has(res.body, "<cbc:PostalZone>3511"));
}

TEST_F(UblTest, MarkupAndForbiddenCharactersNeverBreakTheFile) {
    // \x01, \x1f and \x0b may not occur in XML 1.0, not even as character references, so they have
    // to be dropped, while markup characters are escaped. The second line's blank description
    // becomes Regel, so the item still has a name.
    invoice("odd", {{"Kabel <5m> & \"stekker\"\x01\x1f", "1", "20"}, {"   ", "1", "5"}},
            {.notes = "Let op: <b>gratis</b> & 'snel'\x0b"});
    const auto res = ubl("odd");
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_TRUE(has(res.body, "<cbc:Name>Kabel &lt;5m&gt; &amp; &quot;stekker&quot;</cbc:Name>")) << res.body;
    EXPECT_TRUE(has(res.body, "<cbc:Note>Let op: &lt;b&gt;gratis&lt;/b&gt; &amp; &apos;snel&apos;</cbc:Note>"));
    EXPECT_TRUE(has(res.body, "      <cbc:Name>Regel</cbc:Name>\n"));
    TempDir dir;
    const auto path = dir.path() / "odd.xml";
    std::ofstream(path, std::ios::binary) << res.body;
    // Checks that the file is well-formed, without a schema; the next test covers the schema and
    // the Dutch rules.
    const auto lint = run_tool("xmllint --noout " + path.string());
    EXPECT_EQ(lint.status, 0) << lint.out;
}

// Every document kind and VAT treatment the product can write, with complete data.
TEST_F(UblTest, EveryFilePassesTheDutchValidator) {
    const auto validator = check_ubl_tool();
    QV_NEEDS_OUTSIDE(validator, "the UBL validator check-ubl");
    // The id serves as invoice id and as file name, so it has to be unique in this table. Reverse
    // charge goes to BE1, which has a VAT number: EN 16931 wants the buyer identified on such
    // invoices. The text line in "mixed" has no quantity or price and must not stop the file.
    const struct {
        std::string id;
        std::vector<Line> lines;
        Doc doc;
    } cases[] = {
        {"standard", {{"Consultancy", "10", "100.00", "standard", "", "uur"}}, {}},
        {"reduced", {{"Boeken", "3", "12.95", "reduced", "", "stuks"}}, {}},
        {"zero", {{"Export", "2", "40", "zero", "", "kg"}}, {}},
        {"exempt", {{"Cursus", "1", "250", "exempt", "", "dag"}}, {}},
        {"reverse", {{"Montage", "8", "65", "reverse", "", "uren"}}, {.relation = "BE1"}},
        {"mixed",
         {{"Advies", "2", "100", "standard"},
          {"Boek", "1", "20", "reduced"},
          {"Uitleg", "", "", "standard", "", "", "text"},
          {"Werk", "1.5", "80", "standard"},
          {"Opleiding", "1", "300", "exempt"},
          {"Verzending", "1", "7.50", "zero", "", "km"}},
         {.reference = "PO-2025-17", .notes = "Bedankt voor uw bestelling"}},
        {"discounts",
         {{"Licentie", "3", "99.99", "standard", "10"}, {"Support", "7", "12.345", "reduced", "2.5", "u"}},
         {}},
        {"inclusive",
         {{"Kaartje", "3", "12.10", "standard", "5"}, {"Lunch", "2", "10.90", "reduced"}},
         {.prices_include_vat = true}},
        {"negative-lines",
         {{"Project", "1", "1000", "standard"},
          {"Korting", "1", "-150", "standard"},
          {"Retour", "-2", "25", "reduced"}},
         {}},
        {"credit-like", {{"Creditering", "-2", "100", "standard"}, {"Creditering boek", "-1", "20", "reduced"}}, {}},
        {"foreign", {{"Consultancy", "4", "95", "standard", "", "hour"}}, {.relation = "BE1"}},
        {"draft", {{"Werk", "1", "50"}}, {.number = ""}},
        {"odd-text", {{"A&B <x> \"q\" 'a'\x02", "1", "10"}}, {.notes = "<script>&amp;\x7f"}},
    };
    // Collects the files in the loop for one check after it. A download that fails ends the test
    // before the validator starts.
    ValidatorRun run;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        invoice(c.id, c.lines, c.doc);
        const auto res = ubl(c.id);
        ASSERT_EQ(res.status, 200) << res.body;
        run.add(c.id, res.body);
    }
    run.expect_pass(*validator);
}

// The cbc:InvoiceLine blocks of a file, in order.
std::vector<std::string> invoice_lines(const std::string& xml) {
    // Each block runs from its opening tag up to, but without, its closing tag. Searching on from
    // at + 1 skips the tag just found; the closing tag does not match because of its slash.
    std::vector<std::string> lines;
    for (auto at = xml.find("<cac:InvoiceLine>"); at != std::string::npos; at = xml.find("<cac:InvoiceLine>", at + 1))
        lines.push_back(xml.substr(at, xml.find("</cac:InvoiceLine>", at) - at));
    return lines;
}

// Lines whose net unit price has more than two places, or none that ends: a
// receiver multiplies each line's quantity by its price, rounds to cents and
// compares with the line amount (the Peppol rule). The files still pass.
TEST_F(UblTest, LinePricesMultiplyOutAndPassTheDutchValidator) {
    const auto validator = check_ubl_tool();
    QV_NEEDS_OUTSIDE(validator, "the UBL validator check-ubl");
    // 18.75 less 10% is 16.875, and 12 x 16.875 = 202.50; rounded to 16.88 it would give 202.56. 3
    // x 10.00 including 21% is 30.00 / 1.21 = 24.79 in cents: 3 x 8.26 = 24.78 misses it, 3 x
    // 8.263 = 24.789 rounds to it. A large quantity needs more places: 250000 x 0.05785124 =
    // 14462.81, while 250000 x 0.0578512 = 14462.80.
    const struct {
        std::string id;
        std::vector<Line> lines;
        Doc doc;
        std::vector<std::string> prices;
    } cases[] = {
        {"discounts",
         {{"Licentie", "12", "18.75", "standard", "10"},
          {"Support", "7", "12.345", "reduced", "2.5", "u"},
          {"Kabel", "1234.567", "0.89", "standard", "7", "km"},
          {"Korting", "12", "-18.75", "standard", "10"},
          {"Consultancy", "10", "100.00", "standard", "", "uur"}},
         {},
         {"16.875", "12.036375", "0.8277", "16.875", "100.00"}},
        {"inclusive",
         {{"Kaartje", "3", "10.00", "standard"},
          {"Lunch", "1.5", "9.99", "standard"},
          {"Folders", "250000", "0.07", "standard"},
          {"Retour", "-3", "10.00", "standard"},
          {"Boek", "2.5", "3.99", "reduced"}},
         {.prices_include_vat = true},
         {"8.263", "8.25", "0.05785124", "8.263", "3.66"}},
        {"small-prices",
         {{"Schroeven", "1000000", "0.0012345", "zero"}, {"Cursusboek", "3", "0.335", "exempt"}},
         {},
         {"0.0012345", "0.335"}},
    };
    ValidatorRun run;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        invoice(c.id, c.lines, c.doc);
        const auto res = ubl(c.id);
        ASSERT_EQ(res.status, 200) << res.body;
        const auto lines = invoice_lines(res.body);
        ASSERT_EQ(lines.size(), c.prices.size()) << res.body;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto quantity = Decimal::parse(element_text(lines[i], "cbc:InvoicedQuantity"));
            const auto price = Decimal::parse(element_text(lines[i], "cbc:PriceAmount"));
            const auto amount = Decimal::parse(element_text(lines[i], "cbc:LineExtensionAmount"));
            // Parsing gives no value for unreadable text, so the three are checked before they are
            // dereferenced.
            ASSERT_TRUE(quantity && price && amount) << lines[i];
            // Compared as text, so the number of places counts: 100.00 keeps its two and 16.875 is
            // not rounded.
            EXPECT_EQ(element_text(lines[i], "cbc:PriceAmount"), c.prices[i]) << lines[i];
            const auto product = quantity->mul(*price);
            ASSERT_TRUE(product) << lines[i];
            // Rounds once, after multiplying, as the receiver does: 7 x 12.036375 = 84.254625
            // becomes 84.25. Rounding the price to 12.04 first would give 84.28.
            EXPECT_EQ(product->round_dp(2), *amount) << "quantity x price = " << product->to_string() << "\n"
                                                     << lines[i];
        }
        run.add(c.id, res.body);
    }
    run.expect_pass(*validator);
}

// An invoice without a due date (nothing fills one in; a pushed sale often has
// none) states the payment term instead, so a receiver knows when to pay; with
// nothing to pay there is no term.
TEST_F(UblTest, WithoutDueDateThePaymentTermPassesTheDutchValidator) {
    const auto validator = check_ubl_tool();
    QV_NEEDS_OUTSIDE(validator, "the UBL validator check-ubl");
    const struct {
        std::string id;
        std::string relation;
        bool logo;
        std::string term_setting;  // "" for the installation's default
        std::vector<Line> lines;
        std::string days;  // "" for no payment terms
    } cases[] = {
        {"nl", "NL1", false, "", {{"Consultancy", "10", "100.00", "standard", "", "uur"}}, "30"},
        {"nl-logo", "NL1", true, "", {{"Boeken", "3", "12.95", "reduced"}}, "30"},
        {"be", "BE1", false, "14", {{"Montage", "8", "65", "reverse", "", "uren"}}, "14"},
        {"be-logo", "BE1", true, "14", {{"Consultancy", "4", "95", "standard", "", "hour"}}, "14"},
        {"nothing-to-pay", "NL1", true, "", {{"Gratis", "1", "0"}}, ""},
    };
    ValidatorRun run;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The cases share one company, so each sets the logo and the term itself; what the case
        // before left would otherwise carry over.
        logo(c.logo);
        // Deleting the row is not the same as storing an empty text: it tries a setting that is
        // absent, for which 30 days is expected.
        if (c.term_setting.empty())
            server_->exec("DELETE FROM settings WHERE company_id = ?1 AND key = 'payment_term_days'", {company_});
        else
            set("payment_term_days", c.term_setting);
        invoice(c.id, c.lines, {.relation = c.relation, .due_date = ""});
        const auto res = ubl(c.id);
        ASSERT_EQ(res.status, 200) << res.body;
        EXPECT_FALSE(has(res.body, "DueDate")) << res.body;
        if (c.days.empty()) {
            EXPECT_FALSE(has(res.body, "PaymentTerms")) << res.body;
        } else {
            // The neighbouring tags are part of the expected text because the UBL schema fixes the
            // order of elements: PaymentTerms stands after PaymentMeans and before TaxTotal. The
            // IBAN from SetUp is what puts PaymentMeans there.
            EXPECT_TRUE(has(res.body,
                            "  </cac:PaymentMeans>\n"
                            "  <cac:PaymentTerms>\n"
                            "    <cbc:Note>Betaling binnen " +
                                c.days +
                                " dagen na factuurdatum.</cbc:Note>\n"
                                "  </cac:PaymentTerms>\n"
                                "  <cac:TaxTotal>\n"))
                << res.body;
        }
        run.add(c.id, res.body);
    }
    run.expect_pass(*validator);
}

// A due date makes the term needless: the file stays exactly as it was written
// before payment terms existed, whatever the term setting says.
TEST_F(UblTest, WithDueDateTheFileIsUnchanged) {
    set("payment_term_days", "14");
    logo(true);
    // The stored file was written for exactly these lines, reference and notes and for the company
    // and relation from SetUp; changing one of them means changing that file too.
    invoice("due",
            {{"Consultancy", "10", "100.00", "standard", "", "uur"}, {"Cursus", "1", "250", "exempt", "", "dag"}},
            {.reference = "PO-2025-17", .notes = "Bedankt voor uw bestelling"});
    const auto res = ubl("due");
    ASSERT_EQ(res.status, 200) << res.body;
    const auto fixture = std::filesystem::path(QUORVANE_SOURCE_DIR) / "tests/documents/ubl_invoice_with_due_date.xml";
    std::ifstream in(fixture, std::ios::binary);
    ASSERT_TRUE(in) << fixture;
    // The extra parentheses around the first argument keep this from being read as a function
    // declaration.
    std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file writes the UBL namespaces' common prefix as {ubl-namespace}.
    const std::string placeholder = "{ubl-namespace}",
                      ubl_namespace = std::string("urn:oasis:names:sp") + "ecification:ubl:schema:xsd:";
    // The replacement does not contain the placeholder, so searching again from the same place
    // finds the next one and the loop ends.
    for (auto at = expected.find(placeholder); at != std::string::npos; at = expected.find(placeholder, at))
        expected.replace(at, placeholder.size(), ubl_namespace);
    EXPECT_EQ(res.body, expected);
}

}  // namespace
}  // namespace quorvane::testing
