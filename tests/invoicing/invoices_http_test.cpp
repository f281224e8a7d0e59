// Documents through the real server: drafting, viewing, numbering, converting
// and paying, with the replies byte for byte and the rows behind them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/dates.hpp"
#include "invoicing/document_reads.hpp"
#include "invoicing/service.hpp"
#include "records/json_writer.hpp"
#include "storage/operations.hpp"
#include "support/company_fixture.hpp"
#include "support/run_async.hpp"
#include "support/webhook_receiver.hpp"

namespace quorvane::testing {
namespace {

// The standard line of these tests: 1 x 100.00 at the standard rate gives 21.00 VAT and a gross of
// 121.00. The open and paid amounts expected further down are derived from that total.
constexpr const char* werk_line =
    R"({"line_nr":1,"description":"Werk","quantity":"1","unit_price":"100.00","vat":"standard"})";

// A document body for relation 000001 with the given lines and extra members.
std::string document(const std::string& lines = fmt::format("[{}]", werk_line), const std::string& extra = "",
                     const std::string& issue_date = "2025-03-01") {
    // Doubled braces are literal braces to fmt. The extra members get their comma here, so callers
    // pass them without one and an empty extra leaves no trailing comma. Lines go in as raw JSON,
    // which lets a test send malformed values.
    return fmt::format(R"({{"relation_id":"000001","issue_date":"{}","lines":{}{}}})", issue_date, lines,
                       extra.empty() ? "" : "," + extra);
}

// Sends requests to the running server for one company and reads the rows behind the replies with
// SQL. Reading the tables directly matters because the view reads stored words leniently and could
// hide what was really written. server_ is static and so shared between tests; what keeps them
// apart is company_.
class InvoicesTest : public CompanyTest {
protected:
    // Every test's company has relation 000001.
    void SetUp() override {
        // The base set-up goes first because the relation is inserted for company_. Without that
        // relation the default document body would be refused with error.invoice.unknown_relation.
        CompanyTest::SetUp();
        add_relation(company_, "000001");
    }

    static void add_relation(const std::string& company, const std::string& id) {
        server_->exec("INSERT INTO relations (company_id, id, name) VALUES (?1, ?2, 'Acme')", {company, id});
    }

    // POST to any path (a collection, or an action of one document), with a query.
    HttpResult post(const std::string& path, const std::string& body = "{}", const std::string& query = "") {
        // Extra query text starts with "&", as in "&to=order", since it is added behind the
        // company parameter.
        return server_->post_json(at(path, query), body);
    }

    // Creates a document and gives its id.
    std::string create(const std::string& body = document()) {
        auto res = post("invoices", body);
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot be used
        // in a function that returns one. After a failure the id is an empty string and the
        // calling test carries on.
        EXPECT_EQ(res.status, 200) << res.body;
        return res.status == 200 ? res.json().at("id").get<std::string>() : std::string();
    }

    // Creates and finalizes a document and gives its id.
    std::string finalized(const std::string& body = document()) {
        // Besides setting the status to sent, finalizing draws a number from the company's series.
        // Tests that expect an exact number therefore depend on how many documents they finalized
        // before.
        const auto id = create(body);
        auto res = post("invoices/" + id + "/finalize");
        EXPECT_EQ(res.status, 200) << res.body;
        return id;
    }

    // Binds the company as ?1 and nothing else, so the query may use just that one parameter.
    std::string scalar(const std::string& sql) { return server_->scalar(sql, {company_}); }
    std::string counter(const std::string& name) {
        // A series from which no number was drawn has no row and reads as an empty string, not as
        // "0".
        return server_->scalar("SELECT current FROM sequences WHERE company_id = ?1 AND name = ?2", {company_, name});
    }
    std::string status_of(const std::string& id) {
        return server_->scalar("SELECT status FROM invoices WHERE company_id = ?1 AND id = ?2", {company_, id});
    }
    std::string rows_of(const std::string& id) {
        // Gives "documents/lines": "1/1" for a stored document with one line, "0/0" once both are
        // gone. The lines are counted separately, so lines left behind without their document
        // would show.
        return server_->scalar(
            "SELECT (SELECT COUNT(*) FROM invoices WHERE company_id = ?1 AND id = ?2) || '/' || "
            "(SELECT COUNT(*) FROM invoice_lines WHERE company_id = ?1 AND invoice_id = ?2)",
            {company_, id});
    }
    // The document's payments as "amount|paid_on|method|reference" lines, in insertion order.
    std::string payments_of(const std::string& id) {
        // IFNULL is needed because joining a NULL reference with || makes the whole text NULL, and
        // group_concat skips NULLs, so that payment would vanish from the result. Without any
        // payments group_concat itself is NULL, which arrives here as the text "NULL". The inner
        // ORDER BY rowid gives the insertion order.
        return server_->scalar(
            "SELECT group_concat(amount || '|' || paid_on || '|' || method || '|' || IFNULL(reference, 'NULL'), ';') "
            "FROM (SELECT * FROM payments WHERE company_id = ?1 AND invoice_id = ?2 ORDER BY rowid)",
            {company_, id});
    }
    void set_setting(const std::string& company, const std::string& key, const std::string& value) {
        // REPLACE lets a test set a key that already has a row for the company.
        server_->exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)",
                      {company, key, value});
    }

    static std::string error(const std::string& key) { return fmt::format(R"({{"error_key":"{}"}})", key); }
};

// One request and the exact reply it must get. `what` names the case in a failure message.
struct ReplyCase {
    std::string what;
    std::string body;
    int status;
    std::string reply;
};

TEST_F(InvoicesTest, PreviewComputesTotalsWithTheTextsTheArithmeticGives) {
    auto line = [](const std::string& quantity, const std::string& price, const std::string& vat,
                   const std::string& extra = "") {
        // Quantity and price are written as JSON strings, the form the route demands; a bare
        // number is refused.
        return fmt::format(R"({{"line_nr":1,"description":"a","quantity":"{}","unit_price":"{}","vat":"{}"{}}})",
                           quantity, price, vat, extra);
    };
    // VAT is rounded per line and then added up: 0.07 at 21% is 0.0147, so 0.01 three times gives
    // 0.03, where 21% of the sum 0.21 would give 0.04. Halves go to the even cent: 0.50 at 9% is
    // 0.045 and becomes 0.04, 1.50 gives 0.14, together 0.18. With VAT included, 10 / 1.21 gives
    // 8.26 net and the rest, 1.74, is VAT. An absent discount is fine, an empty one is an error.
    const std::vector<ReplyCase> cases = {
        {"no padding", fmt::format(R"({{"lines":[{}]}})", line("1", "10", "standard")), 200,
         R"({"totals":{"by_treatment":[{"net":"10","treatment":"standard","vat":"2.1"}],"gross":"12.1","net":"10","vat":"2.1"}})"},
        {"prices including VAT",
         fmt::format(R"({{"prices_include_vat":true,"lines":[{}]}})", line("1", "10", "standard")), 200,
         R"({"totals":{"by_treatment":[{"net":"8.26","treatment":"standard","vat":"1.74"}],"gross":"10.00","net":"8.26","vat":"1.74"}})"},
        {"line rounding, then plain sums", fmt::format(R"({{"lines":[{0},{0},{0}]}})", line("1", "0.07", "standard")),
         200,
         R"({"totals":{"by_treatment":[{"net":"0.21","treatment":"standard","vat":"0.03"}],"gross":"0.24","net":"0.21","vat":"0.03"}})"},
        {"rows in order of first appearance",
         fmt::format(R"({{"lines":[{},{},{}]}})", line("1", "0.50", "reduced"), line("3", "33.33", "standard"),
                     line("1", "1.50", "reduced")),
         200,
         R"({"totals":{"by_treatment":[{"net":"2.00","treatment":"reduced","vat":"0.18"},{"net":"99.99","treatment":"standard","vat":"21.00"}],"gross":"123.17","net":"101.99","vat":"21.18"}})"},
        {"empty body", "{}", 200, R"({"totals":{"by_treatment":[],"gross":"0","net":"0","vat":"0"}})"},
        {"first failing line decides",
         fmt::format(R"({{"lines":[{},{},{}]}})", line("1", "1", "standard"), line("1", "x", "standard"),
                     line("y", "1", "standard")),
         400, error("error.invoice.invalid_price")},
        {"present but empty discount",
         fmt::format(R"({{"lines":[{}]}})", line("1", "1", "standard", R"(,"discount_pct":"")")), 400,
         error("error.invoice.invalid_discount")},
        {"decimal comma", fmt::format(R"({{"lines":[{}]}})", line("1,5", "1", "standard")), 400,
         error("error.invoice.invalid_quantity")},
    };
    for (const auto& c : cases) {
        // The preview is asked without a company in the query: it works from the lines in the body
        // alone.
        auto res = server_->post_json("/api/v1/invoices/preview", c.body);
        EXPECT_EQ(res.status, c.status) << c.what;
        EXPECT_EQ(res.body, c.reply) << c.what;
    }
}

TEST_F(InvoicesTest, PreviewIsAStaticRouteAndRefusesNumbersForAmounts) {
    // 405 shows that the path is matched as a route of its own. Taken as a document id, "preview"
    // would give the 404 of an unknown document.
    EXPECT_EQ(server_->get("/api/v1/invoices/preview").status, 405);
    auto number =
        server_->post_json("/api/v1/invoices/preview",
                           R"({"lines":[{"line_nr":1,"description":"a","quantity":2,"unit_price":"1","vat":"zero"}]})");
    // A wrong JSON type fails while the body is being read, before the checks of the line, so the
    // answer is a 422 with plain text and not a 400 with an error key. Only the fixed start of
    // that text is compared.
    EXPECT_EQ(number.status, 422);
    EXPECT_TRUE(number.body.starts_with("Failed to deserialize the JSON body into the target type: ")) << number.body;
}

TEST_F(InvoicesTest, CreateStoresAFreshDraftOfTheQueryCompany) {
    // The body tries to set the id, number, status and company itself. None of them may get
    // through: the server makes the id, the draft has no number and the company comes from the
    // query.
    auto res = post("invoices", document(fmt::format("[{}]", werk_line),
                                         R"("id":"x","number":"N-1","status":"paid","company_id":"elsewhere")"));
    ASSERT_EQ(res.status, 200) << res.body;
    const auto id = res.json().at("id").get<std::string>();
    // 32 lowercase hex digits without dashes, with a 4 in thirteenth place, as in a version 4
    // UUID.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{12}4[0-9a-f]{19}"))) << id;
    EXPECT_EQ(res.body, fmt::format(R"({{"id":"{}","status":"created"}})", id));
    // The row is looked up by id alone, so the company in the result is the stored one and not an
    // echo of the filter. IFNULL keeps the missing number from turning the whole text into NULL.
    EXPECT_EQ(server_->scalar("SELECT company_id || '|' || IFNULL(number, 'NULL') || '|' || status FROM invoices "
                              "WHERE id = ?1",
                              {id}),
              company_ + "|NULL|draft");
}

TEST_F(InvoicesTest, CreateRefusesWithTheFirstProblemAndStoresNothing) {
    // Several bodies hold two problems to pin down the order: a blank relation wins over missing
    // lines, and a bad quantity wins over the bad price on the same line. Two lines with the same
    // number are not reported as an input error; that request ends in a 500.
    const std::vector<ReplyCase> cases = {
        {"blank relation before missing lines", R"({"relation_id":"  ","issue_date":"2025-03-01","lines":[]})", 400,
         error("error.invoice.no_relation")},
        {"no lines", document("[]"), 400, error("error.invoice.no_lines")},
        {"bad quantity",
         document(R"([{"line_nr":1,"description":"a","quantity":"x","unit_price":"y","vat":"standard"}])"), 400,
         error("error.invoice.invalid_quantity")},
        {"bad discount",
         document(
             R"([{"line_nr":1,"description":"a","quantity":"1","unit_price":"1","vat":"standard","discount_pct":"x"}])"),
         400, error("error.invoice.invalid_discount")},
        {"unknown relation",
         R"({"relation_id":"nope","issue_date":"2025-03-01","lines":[{"line_nr":1,"description":"a","quantity":"1","unit_price":"1","vat":"standard"}]})",
         400, error("error.invoice.unknown_relation")},
        {"two lines with one number", document(fmt::format("[{0},{0}]", werk_line)), 500, error("error.internal")},
    };
    for (const auto& c : cases) {
        auto res = post("invoices", c.body);
        EXPECT_EQ(res.status, c.status) << c.what;
        EXPECT_EQ(res.body, c.reply) << c.what;
    }
    // Counted after all the cases, so the 500 for the repeated line number must not have left a
    // document row or its first line behind either.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM invoices WHERE company_id = ?1"), "0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM invoice_lines WHERE company_id = ?1"), "0");
}

TEST_F(InvoicesTest, DisabledKindsAreRefusedOnCreateOnly) {
    // Only the exact word "false" is shown to switch a kind off. "False" leaves orders enabled, as
    // the doc-kinds reply and the accepted order below confirm.
    set_setting(company_, "enable_quotes", "false");
    set_setting(company_, "enable_orders", "False");
    EXPECT_EQ(get("doc-kinds").body, R"({"orders":true,"quotes":false})");
    auto quote = post("invoices", document(fmt::format("[{}]", werk_line), R"("kind":"quote")"));
    EXPECT_EQ(quote.status, 400);
    EXPECT_EQ(quote.body, error("error.invoice.kind_disabled"));
    // Credit notes have no switch, so they are accepted whatever the settings say.
    EXPECT_EQ(post("invoices", document(fmt::format("[{}]", werk_line), R"("kind":"credit_note")")).status, 200);
    EXPECT_EQ(post("invoices", document(fmt::format("[{}]", werk_line), R"("kind":"order")")).status, 200);

    // A draft may still become a quote, and a quote may still be finalized.
    const auto id = create();
    // The switch guards creation and not later steps. The number is the first of the quote series
    // because the quote refused above never drew one.
    EXPECT_EQ(put("invoices/" + id, document(fmt::format("[{}]", werk_line), R"("kind":"quote")")).status, 200);
    EXPECT_EQ(post("invoices/" + id + "/finalize").json().at("number"), "OFF-2025-0001");

    // The switch of company "default" holds for a company without a row of its own.
    set_setting("default", "enable_orders", "false");
    EXPECT_EQ(server_->get("/api/v1/doc-kinds?company_id=someone-else").body, R"({"orders":false,"quotes":true})");
    // This row must go: the server is shared, and a setting of "default" reaches companies of
    // other tests. The checks above use EXPECT, which lets the test run on to this line even when
    // one fails.
    server_->exec("DELETE FROM settings WHERE company_id = 'default' AND key = 'enable_orders'");
}

TEST_F(InvoicesTest, ViewShowsTheDocumentTotalsPaymentsAndBooking) {
    const auto id = create();
    // The reply is compared as text, so members stand in alphabetical order and empty ones are
    // written as null instead of being left out.
    const std::string invoice = fmt::format(
        R"({{"company_id":"{}","currency":"EUR","due_date":null,"id":"{}","issue_date":"2025-03-01","kind":"invoice",)"
        R"("lines":[{{"catalog_item_id":null,"description":"Werk","discount_pct":null,"line_nr":1,"line_type":"item",)"
        R"("quantity":"1","unit":null,"unit_price":"100.00","vat":"standard"}}],"notes":null,"number":null,)"
        R"("prices_include_vat":false,"reference":null,"relation_id":"000001","source_id":null,"status":"draft"}})",
        company_, id);
    const std::string totals =
        R"({"by_treatment":[{"net":"100.00","treatment":"standard","vat":"21.00"}],"gross":"121.00","net":"100.00","vat":"21.00"})";
    // Without a booking the ledger member is absent altogether, not null. It appears in the second
    // view, once a booking row exists.
    EXPECT_EQ(get("invoices/" + id).body,
              fmt::format(R"({{"invoice":{},"open":"121.00","paid":"0","payments":[],"totals":{}}})", invoice, totals));

    server_->exec(
        "INSERT INTO ledger_bookings (company_id, invoice_id, booking_ref, document_number) "
        "VALUES (?1, ?2, 'BK-1', '2025-0001')",
        {company_, id});
    // The order tested is paid_on first, then created_at. p1 comes first by its date although it
    // was created last, and p3 precedes p2 because it was created a day earlier; sorting by id or
    // by insertion would give another order. The unreadable "abc" is shown as stored but adds
    // nothing, so paid is 50.00 + 25 = 75.00 and open is 46.00.
    server_->exec(
        "INSERT INTO payments (company_id, id, invoice_id, amount, paid_on, method, reference, created_at) "
        "VALUES (?1, 'p2', ?2, '25', '2025-03-05', 'bank', NULL, '2025-03-05 10:00:00'), "
        "(?1, 'p1', ?2, '50.00', '2025-03-02', 'manual', 'r', '2025-03-09 10:00:00'), "
        "(?1, 'p3', ?2, 'abc', '2025-03-05', 'bank', NULL, '2025-03-04 10:00:00')",
        {company_, id});
    EXPECT_EQ(get("invoices/" + id).body,
              fmt::format(R"({{"invoice":{},"ledger":{{"booking_ref":"BK-1","document_number":"2025-0001"}},)"
                          R"("open":"46.00","paid":"75.00","payments":[)"
                          R"({{"amount":"50.00","id":"p1","method":"manual","paid_on":"2025-03-02","reference":"r"}},)"
                          R"({{"amount":"abc","id":"p3","method":"bank","paid_on":"2025-03-05","reference":null}},)"
                          R"({{"amount":"25","id":"p2","method":"bank","paid_on":"2025-03-05","reference":null}}],)"
                          R"("totals":{}}})",
                          invoice, totals));

    // A document of another company gets the same answer as one that does not exist, so the reply
    // does not reveal that the id is in use.
    EXPECT_EQ(server_->get("/api/v1/invoices/" + id + "?company_id=other").body, error("error.not_found"));
    EXPECT_EQ(get("invoices/nope").status, 404);
}

TEST_F(InvoicesTest, StoredRowsReadBackLeniently) {
    // The lines are sent in the order 3, 1, 2 to show that the view sorts them by line number.
    const auto id =
        create(document(R"([{"line_nr":3,"description":"c","quantity":"3","unit_price":"1","vat":"zero"},)"
                        R"({"line_nr":1,"description":"a","quantity":"1","unit_price":"1","vat":"zero"},)"
                        R"({"line_nr":2,"description":"b","quantity":"2","unit_price":"1","vat":"zero"}])"));
    // These values cannot come in through the API and are written directly. Reading falls back
    // instead of failing: the status to draft, the kind to invoice, the issue date to 1970-01-01.
    // " 2025-04-01 " is only padded with spaces and is still read. "Paid" falls back because the
    // words are case-sensitive.
    server_->exec(
        "UPDATE invoices SET status = 'Paid', kind = 'creditnote', issue_date = 'soon', due_date = ' 2025-04-01 ' "
        "WHERE company_id = ?1 AND id = ?2",
        {company_, id});
    server_->exec("UPDATE invoice_lines SET vat = 'high', line_type = 'TEXT' WHERE company_id = ?1 AND line_nr = 2",
                  {company_});
    server_->exec("UPDATE invoice_lines SET quantity = 'abc' WHERE company_id = ?1 AND line_nr = 3", {company_});
    auto view = get("invoices/" + id).json();
    EXPECT_EQ(view.at("invoice").at("status"), "draft");
    EXPECT_EQ(view.at("invoice").at("kind"), "invoice");
    EXPECT_EQ(view.at("invoice").at("issue_date"), "1970-01-01");
    EXPECT_EQ(view.at("invoice").at("due_date"), "2025-04-01");
    std::vector<std::int64_t> numbers;
    for (const auto& line : view.at("invoice").at("lines")) numbers.push_back(line.at("line_nr"));
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{1, 2, 3}));
    // Index 1 is line number 2 after sorting, the one whose VAT and type were made unreadable:
    // they read as standard and item.
    EXPECT_EQ(view.at("invoice").at("lines").at(1).at("vat"), "standard");
    EXPECT_EQ(view.at("invoice").at("lines").at(1).at("line_type"), "item");
    // A line that cannot be computed: no totals, and the open amount is taken against zero.
    EXPECT_TRUE(view.at("totals").is_null());
    EXPECT_EQ(view.at("open"), "0");
    // The list must still answer when one document cannot be computed, with null totals for that
    // one.
    EXPECT_TRUE(get("invoices").json().at("items").at(0).at("totals").is_null());
}

// The list writes each document as the view does: its record and its totals
// (null when a line cannot be computed), byte for byte, with the view's escapes.
TEST_F(InvoicesTest, ListBodyHoldsEachDocumentAsTheViewShowsIt) {
    const auto older = create();
    const auto newer = create();
    // The note holds the characters that are hard to write as JSON: a control character, the byte
    // FF, which is not valid UTF-8, a quote and a backslash. The creation times are set apart
    // explicitly because the list sorts on them and both drafts may fall in the same second.
    server_->exec("UPDATE invoices SET notes = 'a' || char(1) || CAST(X'FF22' AS TEXT) || '\\', created_at = "
                  "CASE id WHEN ?2 THEN '2025-01-01 10:00:00' ELSE '2025-01-02 10:00:00' END WHERE company_id = ?1",
                  {company_, older});
    // Only the newer document is broken, so the list has to write null totals and computed totals
    // side by side.
    server_->exec("UPDATE invoice_lines SET quantity = 'abc' WHERE company_id = ?1 AND invoice_id = ?2",
                  {company_, newer});
    // Builds the expected list entry from the view, keeping just the invoice and its totals; the
    // payments, paid and open members of the view do not belong in the list.
    auto as_listed = [&](const std::string& id) {
        const auto view = get("invoices/" + id).json();
        return records::to_json_text(nlohmann::json{{"invoice", view.at("invoice")}, {"totals", view.at("totals")}});
    };
    const auto listed = get("invoices");
    EXPECT_EQ(listed.body, "{\"items\":[" + as_listed(newer) + "," + as_listed(older) + "]}");
    EXPECT_EQ(listed.header("Content-Type"), "application/json");
    // The bad byte comes out as the three bytes of U+FFFD and the quote after it survives,
    // escaped. Those bytes stand in an ordinary literal because a raw one does not process \x
    // escapes.
    EXPECT_NE(listed.body.find(R"("notes":"a\u0001)" "\xEF\xBF\xBD" R"(\"\\")"), std::string::npos) << listed.body;
    EXPECT_NE(listed.body.find(R"("totals":null)"), std::string::npos);
}

TEST_F(InvoicesTest, ListFiltersByKindAndStatusNewestFirst) {
    const auto invoice = create();
    const auto quote = create(document(fmt::format("[{}]", werk_line), R"("kind":"quote")"));
    // Finalized, so that one of the three documents is sent and the status filter has something to
    // tell apart.
    const auto credit = finalized(document(fmt::format("[{}]", werk_line), R"("kind":"credit_note")"));
    // created_at has whole seconds; give the three distinct moments.
    server_->exec(
        "UPDATE invoices SET created_at = CASE id WHEN ?2 THEN '2025-01-01 10:00:00' WHEN ?3 THEN "
        "'2025-01-02 10:00:00' ELSE '2025-01-03 10:00:00' END WHERE company_id = ?1",
        {company_, invoice, quote});
    auto ids = [&](const std::string& query) {
        std::vector<std::string> out;
        // The parsed reply needs a name: looping directly over a member of the temporary would
        // leave the loop with a reference to a destroyed object.
        const auto listed = get("invoices", query).json();
        for (const auto& item : listed.at("items")) out.push_back(item.at("invoice").at("id"));
        return out;
    };
    using Ids = std::vector<std::string>;
    // The unknown words show how the two filters differ: kind=foo narrows the list to invoices,
    // status=accepted leaves it whole. Both are trimmed, %20 being a space, and together they must
    // both match, which here leaves nothing.
    const std::vector<std::pair<std::string, Ids>> cases = {
        {"", {credit, quote, invoice}},
        {"&kind=", {credit, quote, invoice}},
        {"&kind=%20quote%20", {quote}},
        {"&kind=Quote", {invoice}},
        {"&kind=foo", {invoice}},
        {"&kind=credit_note", {credit}},
        {"&status=%20draft%20", {quote, invoice}},
        {"&status=sent", {credit}},
        {"&status=accepted", {credit, quote, invoice}},
        {"&status=Paid", {credit, quote, invoice}},
        {"&status=", {credit, quote, invoice}},
        {"&kind=invoice&status=sent", {}},
    };
    for (const auto& [query, expected] : cases) EXPECT_EQ(ids(query), expected) << query;
    // An unknown company has an empty list, not an error. A parameter given twice is refused
    // rather than one of the two being picked.
    EXPECT_EQ(server_->get("/api/v1/invoices?company_id=nobody").body, R"({"items":[]})");
    EXPECT_EQ(server_->get(at("invoices", "&kind=a&kind=b")).status, 400);
}

TEST_F(InvoicesTest, UpdateReplacesTheWholeDraftButNotItsNumberOrStatus) {
    const auto id =
        create(document(R"([{"line_nr":1,"description":"a","quantity":"1","unit_price":"1","vat":"zero"},)"
                        R"({"line_nr":2,"description":"b","quantity":"1","unit_price":"1","vat":"zero"},)"
                        R"({"line_nr":3,"description":"c","quantity":"1","unit_price":"1","vat":"zero"}])"));
    auto res = put("invoices/" + id,
                   document(R"([{"line_nr":7,"description":"z","quantity":"2","unit_price":"5","vat":"reduced"}])",
                            R"("status":"sent","number":"N-9","notes":"n","kind":"order")"));
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.body, fmt::format(R"({{"id":"{}","status":"updated"}})", id));
    auto stored = get("invoices/" + id).json().at("invoice");
    EXPECT_EQ(stored.at("status"), "draft");
    EXPECT_TRUE(stored.at("number").is_null());
    EXPECT_EQ(stored.at("kind"), "order");
    EXPECT_EQ(stored.at("notes"), "n");
    ASSERT_EQ(stored.at("lines").size(), 1u);
    EXPECT_EQ(stored.at("lines").at(0).at("line_nr"), 7);
}

TEST_F(InvoicesTest, UpdateChecksInOrderAndLeavesTheDraftAsItWas) {
    const auto draft = create();
    const auto sent = finalized();
    // The full view is kept as text, so any change to the draft, its lines or its totals shows in
    // the comparison at the end.
    const std::string before = get("invoices/" + draft).body;
    struct Case {
        std::string what, id, body;
        int status;
        std::string reply;
    };
    // The first two cases also send an empty line list, which proves the order: the document must
    // exist, then be a draft, and only then is its content checked.
    const std::vector<Case> cases = {
        {"missing before invalid", "nope", document("[]"), 404, error("error.not_found")},
        {"not a draft before invalid", sent, document("[]"), 400, error("error.invoice.not_draft")},
        {"invalid", draft, document("[]"), 400, error("error.invoice.no_lines")},
        {"unknown relation", draft,
         R"({"relation_id":"000999","issue_date":"2025-03-01","lines":[{"line_nr":1,"description":"a","quantity":"1","unit_price":"1","vat":"zero"}]})",
         400, error("error.invoice.unknown_relation")},
        {"two lines with one number", draft, document(fmt::format("[{0},{0}]", werk_line)), 500,
         error("error.internal")},
    };
    for (const auto& c : cases) {
        auto res = put("invoices/" + c.id, c.body);
        EXPECT_EQ(res.status, c.status) << c.what;
        EXPECT_EQ(res.body, c.reply) << c.what;
    }
    // This matters most after the repeated line number: the update replaces the lines, so when it
    // fails halfway the old ones have to be back in place.
    EXPECT_EQ(get("invoices/" + draft).body, before);
    EXPECT_EQ(status_of(sent), "sent");
}

TEST_F(InvoicesTest, DeleteRemovesOnlyDraftsWithTheirLines) {
    const auto draft = create();
    const auto sent = finalized();
    // The refusal has to leave the finalized document and its line alone, since its number is
    // already part of a series.
    EXPECT_EQ(del("invoices/" + sent).body, error("error.invoice.not_draft"));
    EXPECT_EQ(rows_of(sent), "1/1");
    auto res = del("invoices/" + draft);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, fmt::format(R"({{"id":"{}","status":"deleted"}})", draft));
    EXPECT_EQ(rows_of(draft), "0/0");
    auto again = del("invoices/" + draft);
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.body, error("error.not_found"));
}

TEST_F(InvoicesTest, FinalizeNumbersEachKindPerYearFromTheIssueDate) {
    struct Case {
        std::string kind, issue_date, number;
    };
    // Each kind has its own series per year, and the year comes from the issue date, not from
    // today. The 2024 invoice starts at 0001 although two of 2025 came before it. The year is
    // printed without padding, so 0999 gives "999-0001" and the counter name "invoice-999".
    const std::vector<Case> cases = {
        {"invoice", "2025-03-01", "2025-0001"},        {"invoice", "2025-12-31", "2025-0002"},
        {"quote", "2025-03-01", "OFF-2025-0001"},      {"order", "2025-03-01", "ORD-2025-0001"},
        {"credit_note", "2025-03-01", "CN-2025-0001"}, {"invoice", "2024-12-31", "2024-0001"},
        {"invoice", "0999-05-01", "999-0001"},
    };
    for (const auto& c : cases) {
        const auto id =
            create(document(fmt::format("[{}]", werk_line), fmt::format(R"("kind":"{}")", c.kind), c.issue_date));
        auto res = post("invoices/" + id + "/finalize");
        // The reply says "finalized", while the status stored with the document is "sent".
        EXPECT_EQ(res.body, fmt::format(R"({{"id":"{}","number":"{}","status":"finalized"}})", id, c.number)) << c.kind;
        EXPECT_EQ(status_of(id), "sent");
    }
    // The series is named after the counter word, so credit notes count under "credit-2025" and no
    // "credit_note-2025" row comes into being.
    EXPECT_EQ(counter("credit-2025"), "1");
    EXPECT_EQ(counter("credit_note-2025"), "");
    EXPECT_EQ(counter("invoice-999"), "1");
    EXPECT_EQ(counter("invoice-2025"), "2");

    // Four digits is a minimum width and not a maximum: after 9999 the number simply grows to
    // 10000.
    server_->exec("UPDATE sequences SET current = 9999 WHERE company_id = ?1 AND name = 'invoice-2025'", {company_});
    const auto ten_thousandth = create();
    EXPECT_EQ(post("invoices/" + ten_thousandth + "/finalize").json().at("number"), "2025-10000");
}

TEST_F(InvoicesTest, FinalizingAgainAnswersTheSameNumberAndDrawsNothing) {
    const auto id = finalized();
    // Moving the document on to paid first shows that a repeated finalize returns the existing
    // number without putting the status back to sent.
    server_->exec("UPDATE invoices SET status = 'paid' WHERE company_id = ?1 AND id = ?2", {company_, id});
    auto again = post("invoices/" + id + "/finalize");
    EXPECT_EQ(again.body, fmt::format(R"({{"id":"{}","number":"2025-0001","status":"finalized"}})", id));
    EXPECT_EQ(status_of(id), "paid");
    EXPECT_EQ(counter("invoice-2025"), "1");
    // The path exists for POST only, hence 405 for a GET. With POST, the document of another
    // company is not found, even though it has been finalized.
    EXPECT_EQ(server_->get("/api/v1/invoices/" + id + "/finalize?company_id=other").status, 405);
    EXPECT_EQ(server_->post_json("/api/v1/invoices/" + id + "/finalize?company_id=other", "").body,
              error("error.not_found"));
}

TEST_F(InvoicesTest, AFinalizeThatIsRefusedUsesUpNoNumber) {
    const auto no_lines = create();
    // Creating without lines is refused, so the lines are taken away afterwards to reach the check
    // inside finalize.
    server_->exec("DELETE FROM invoice_lines WHERE company_id = ?1 AND invoice_id = ?2", {company_, no_lines});
    EXPECT_EQ(post("invoices/" + no_lines + "/finalize").body, error("error.invoice.no_lines"));

    add_relation(company_, "000002");
    const auto orphan =
        create(R"({"relation_id":"000002","issue_date":"2025-03-01","lines":[)" + std::string(werk_line) + "]}");
    // The relation disappears after the draft was made, so finalize has to look it up again and
    // cannot rely on the check done at creation.
    server_->exec("DELETE FROM relations WHERE company_id = ?1 AND id = '000002'", {company_});
    EXPECT_EQ(post("invoices/" + orphan + "/finalize").body, error("error.invoice.unknown_relation"));

    for (const auto& id : {no_lines, orphan}) {
        EXPECT_EQ(server_->scalar("SELECT IFNULL(number, 'NULL') || '|' || status FROM invoices WHERE id = ?1", {id}),
                  "NULL|draft");
    }
    // The empty text means there is no counter row at all: neither refusal left a drawn number
    // behind. That is why the next document gets 0001 and the series has no gap.
    EXPECT_EQ(counter("invoice-2025"), "");
    EXPECT_EQ(post("invoices/" + create() + "/finalize").json().at("number"), "2025-0001");
}

TEST_F(InvoicesTest, ConcurrentFinalizesOfManyDraftsGiveAGapFreeSeries) {
    std::vector<std::string> ids;
    for (int i = 0; i < 50; ++i) ids.push_back(create());
    // Sized before the threads start: each thread writes only its own element and the vector is
    // not resized while they run, so no lock is needed.
    std::vector<std::string> numbers(ids.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < ids.size(); ++i)
        threads.emplace_back([&, i] {
            auto res = server_->post_json(at("invoices/" + ids[i] + "/finalize"), "");
            // A failed request puts its reply text in place of the number, which then shows up in
            // the comparison of the two sets.
            numbers[i] = res.status == 200 ? res.json().at("number").get<std::string>() : res.body;
        });
    for (auto& t : threads) t.join();
    // A set drops repeats, so two documents with the same number would leave fewer than 50
    // entries. Being equal to 0001 up to 0050 rules out repeats and gaps together.
    std::set<std::string> distinct(numbers.begin(), numbers.end());
    std::set<std::string> expected;
    for (int n = 1; n <= 50; ++n) expected.insert(fmt::format("2025-{:04}", n));
    EXPECT_EQ(distinct, expected);
    EXPECT_EQ(counter("invoice-2025"), "50");
}

TEST_F(InvoicesTest, ConcurrentFinalizesOfOneDraftNumberItOnceAndAnnounceItOnce) {
    WebhookReceiver receiver({204});
    // Set before any finalize, as the event under test is sent to this address.
    set_setting(company_, "webhook_url", receiver.url("/hook"));
    const auto id = create();
    std::vector<std::string> replies(20);
    std::vector<std::thread> threads;
    // Twenty requests finalize the same draft at once. One of them draws the number and the others
    // must answer as a repeated finalize does, with the same body and without raising the counter.
    for (std::size_t i = 0; i < replies.size(); ++i)
        threads.emplace_back([&, i] { replies[i] = server_->post_json(at("invoices/" + id + "/finalize"), "").body; });
    for (auto& t : threads) t.join();
    const std::string expected = fmt::format(R"({{"id":"{}","number":"2025-0001","status":"finalized"}})", id);
    for (const auto& reply : replies) EXPECT_EQ(reply, expected);
    EXPECT_EQ(counter("invoice-2025"), "1");

    // A later event of another document marks the end of what this test caused.
    const auto marker = finalized();
    auto got = receiver.wait_for(2);
    ASSERT_EQ(got.size(), 2u);
    // Exactly one of the two events belongs to the draft and the other to the marker. A second
    // announcement of the draft would change this count or the total below.
    std::size_t for_id = std::count_if(
        got.begin(), got.end(), [&](const ReceivedRequest& r) { return nlohmann::json::parse(r.body).at("id") == id; });
    EXPECT_EQ(for_id, 1u);
    EXPECT_EQ(receiver.received().size(), 2u);
}

TEST_F(InvoicesTest, EventsAnnounceTheStepIntoFinalizedAndIntoPaidOnce) {
    WebhookReceiver receiver({204});
    set_setting(company_, "webhook_url", receiver.url("/hook"));
    set_setting(company_, "webhook_secret", "s3cret");
    const auto id = finalized();
    auto first = receiver.wait_for(1);
    ASSERT_EQ(first.size(), 1u);
    auto event = nlohmann::json::parse(first[0].body);
    EXPECT_EQ(event.at("event"), "invoice.finalized");
    EXPECT_EQ(event.at("id"), id);
    EXPECT_EQ(event.at("number"), "2025-0001");
    // The event carries the stored status, "sent", although its name says finalized. The total is
    // the gross amount, 121.00.
    EXPECT_EQ(event.at("status"), "sent");
    EXPECT_EQ(event.at("total"), "121.00");

    // Finalizing again and a payment below the total announce nothing; reaching
    // the total does, once; paying on a paid document does not.
    EXPECT_EQ(post("invoices/" + id + "/finalize").status, 200);
    EXPECT_EQ(post("invoices/" + id + "/payments", R"({"amount":"21"})").status, 200);
    EXPECT_EQ(post("invoices/" + id + "/mark-paid").status, 200);
    // mark-paid pays the remaining 100.00 and is the step that reaches the total. An event from
    // the repeated finalize or from the payment of 21 would turn up here or push the final count
    // above three.
    auto second = receiver.wait_for(2);
    ASSERT_EQ(second.size(), 2u);
    auto paid = nlohmann::json::parse(second[1].body);
    EXPECT_EQ(paid.at("event"), "invoice.paid");
    EXPECT_EQ(paid.at("status"), "paid");
    EXPECT_EQ(post("invoices/" + id + "/mark-paid").status, 200);
    EXPECT_EQ(post("invoices/" + id + "/payments", R"({"amount":"5"})").status, 200);

    const auto marker = finalized();
    auto all = receiver.wait_for(3);
    // Three events in all: finalized and paid for the first document and finalized for the marker.
    // The second mark-paid and the payment of 5 added none.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(nlohmann::json::parse(all[2].body).at("id"), marker);
    EXPECT_EQ(receiver.received().size(), 3u);
}

TEST_F(InvoicesTest, ConvertMakesANewDraftFromItsSource) {
    // The due date and reference are filled in, so the comparison of members below has real values
    // to carry over and not just nulls.
    const auto source =
        finalized(document(fmt::format("[{}]", werk_line), R"("due_date":"2025-03-15","reference":"r")"));
    auto res = post("invoices/" + source + "/convert", "", "&to=credit_note");
    ASSERT_EQ(res.status, 200) << res.body;
    const auto copy = res.json().at("id").get<std::string>();
    EXPECT_EQ(res.body, fmt::format(R"({{"id":"{}","kind":"credit_note","status":"converted"}})", copy));

    auto original = get("invoices/" + source).json().at("invoice");
    auto converted = get("invoices/" + copy).json().at("invoice");
    EXPECT_EQ(converted.at("source_id"), source);
    EXPECT_TRUE(converted.at("number").is_null());
    EXPECT_EQ(converted.at("status"), "draft");
    for (const char* member : {"relation_id", "issue_date", "due_date", "reference", "lines", "currency"})
        EXPECT_EQ(converted.at(member), original.at(member)) << member;
    // Converting only reads the source: it keeps its number and status, which is also why it can
    // be converted again in the loop below.
    EXPECT_EQ(original.at("number"), "2025-0001");
    EXPECT_EQ(original.at("status"), "sent");

    // The target word is matched exactly. A leading space or a capital gives an invoice and not an
    // error, unlike the kind filter of the list, which does trim.
    const std::vector<std::pair<std::string, std::string>> targets = {
        {"", "invoice"}, {"&to=Quote", "invoice"}, {"&to=%20quote", "invoice"}, {"&to=order", "order"}};
    for (const auto& [query, kind] : targets)
        EXPECT_EQ(post("invoices/" + source + "/convert", "", query).json().at("kind"), kind) << query;

    EXPECT_EQ(post("invoices/nope/convert").body, error("error.not_found"));
    set_setting(company_, "enable_quotes", "false");
    // The switch is checked before the document is looked up: the same unknown id gives not_found
    // for an invoice but kind_disabled for a quote. Converting thus respects the switch just as
    // creating does.
    EXPECT_EQ(post("invoices/nope/convert", "", "&to=quote").body, error("error.invoice.kind_disabled"));
}

TEST_F(InvoicesTest, PaymentsMoveTheStatusFromPartlyToFullyPaid) {
    // The steps from 121.00: 50.00 leaves 71.00, 25 leaves 46.00 and 46.00 leaves 0.00, which
    // makes it paid. A further 10.00 is still booked; open then drops below zero to -10.00 and the
    // status stays paid.
    const auto id = finalized();
    EXPECT_EQ(post("invoices/" + id + "/payments", R"({"amount":"50.00","paid_on":"2025-03-02"})").body,
              R"({"open":"71.00","paid":"50.00","status":"recorded"})");
    EXPECT_EQ(post("invoices/" + id + "/payments", R"({"amount":"25","paid_on":"2025-03-03"})").body,
              R"({"open":"46.00","paid":"75.00","status":"recorded"})");
    EXPECT_EQ(status_of(id), "partially_paid");
    EXPECT_EQ(post("invoices/" + id + "/payments", R"({"amount":"46.00","paid_on":"2025-03-04"})").body,
              R"({"open":"0.00","paid":"121.00","status":"recorded"})");
    EXPECT_EQ(status_of(id), "paid");
    EXPECT_EQ(post("invoices/" + id + "/payments", R"({"amount":"10.00","paid_on":"2025-03-05"})").body,
              R"({"open":"-10.00","paid":"131.00","status":"recorded"})");
    EXPECT_EQ(status_of(id), "paid");
}

TEST_F(InvoicesTest, PaymentsAreRefusedWholeAndStoreTheAmountsTheyRead) {
    const auto draft = create();
    const auto id = finalized();
    // In these cases `body` holds the path to post to. The amount sent is unreadable on purpose:
    // the missing document and the draft have to be reported before it.
    const std::vector<ReplyCase> refused = {
        {"missing before amount", "invoices/nope/payments", 404, error("error.not_found")},
        {"draft before amount", "invoices/" + draft + "/payments", 400, error("error.payment.not_finalized")},
    };
    for (const auto& c : refused) {
        auto res = post(c.body, R"({"amount":"x"})");
        EXPECT_EQ(res.status, c.status) << c.what;
        EXPECT_EQ(res.body, c.reply) << c.what;
    }
    // Zero, in whatever notation, negative amounts, a decimal comma and blank text all get the
    // same key.
    for (const char* amount : {"0", "-5", "1,5", "", "  ", "abc", "-0.00"}) {
        auto res = post("invoices/" + id + "/payments", fmt::format(R"({{"amount":"{}"}})", amount));
        EXPECT_EQ(res.body, error("error.payment.invalid_amount")) << amount;
    }
    for (const char* paid_on : {"gisteren", "2025-02-30", "01-03-2025"}) {
        auto res = post("invoices/" + id + "/payments", fmt::format(R"({{"amount":"1","paid_on":"{}"}})", paid_on));
        EXPECT_EQ(res.body, error("error.payment.invalid_date")) << paid_on;
    }
    // "NULL" means that no payment row exists: none of the refused requests wrote one or moved the
    // status.
    EXPECT_EQ(payments_of(id), "NULL");
    EXPECT_EQ(status_of(id), "sent");

    const std::string today = format_date(today_local());
    EXPECT_EQ(post("invoices/" + id + "/payments", R"({"amount":" 012.50 "})").status, 200);
    EXPECT_EQ(
        post("invoices/" + id + "/payments", R"({"amount":"1e2","paid_on":"  ","method":"","reference":"tx"})").status,
        200);
    EXPECT_EQ(post("invoices/" + id + "/payments", R"({"amount":"+1","paid_on":"2025-3-9","method":"bank"})").status,
              200);
    // Amounts and dates are stored as they were read and not as typed: " 012.50 " becomes 12.50,
    // "1e2" becomes 100, "+1" becomes 1 and 2025-3-9 is padded. A missing method becomes "manual",
    // but one sent as an empty text stays empty, as the second payment shows.
    EXPECT_EQ(payments_of(id), fmt::format("12.50|{0}|manual|NULL;100|{0}||tx;1|2025-03-09|bank|NULL", today));
}

TEST_F(InvoicesTest, APaymentOnADocumentThatCannotBeComputedStoresNothing) {
    const auto id = finalized();
    // The line is broken after finalizing, which checks it. The view still shows such a document,
    // with null totals, but a payment needs the total to settle the status and is refused with the
    // key of the bad line.
    server_->exec("UPDATE invoice_lines SET quantity = 'abc' WHERE company_id = ?1 AND invoice_id = ?2",
                  {company_, id});
    for (const char* path : {"/payments", "/mark-paid"})
        EXPECT_EQ(post("invoices/" + id + path, R"({"amount":"10"})").body, error("error.invoice.invalid_quantity"))
            << path;
    EXPECT_EQ(payments_of(id), "NULL");
    EXPECT_EQ(status_of(id), "sent");
}

TEST_F(InvoicesTest, PaymentCompanyIsTheQuerysWhenGivenElseTheBodys) {
    const auto id = finalized();
    const std::string path = "/api/v1/invoices/" + id + "/payments";
    // Without a company in the query the one in the body is used, after trimming.
    auto from_body = server_->post_json(path, fmt::format(R"({{"company_id":"  {}  ","amount":"1"}})", company_));
    EXPECT_EQ(from_body.status, 200) << from_body.body;
    // A blank company in the query still counts as given, so the correct one in the body is not
    // used and the document is not found.
    auto blank_query =
        server_->post_json(path + "?company_id=%20", fmt::format(R"({{"company_id":"{}","amount":"1"}})", company_));
    EXPECT_EQ(blank_query.body, error("error.not_found"));
    EXPECT_EQ(payments_of(id), fmt::format("1|{}|manual|NULL", format_date(today_local())));
}

TEST_F(InvoicesTest, MarkPaidRecordsWhatIsStillOpen) {
    const auto id = finalized();
    EXPECT_EQ(post("invoices/" + id + "/payments", R"({"amount":"21","paid_on":"2025-03-02"})").body,
              R"({"open":"100.00","paid":"21","status":"recorded"})");
    // Books exactly the remainder, 121.00 - 21 = 100.00, with today's date and a fixed method and
    // reference.
    EXPECT_EQ(post("invoices/" + id + "/mark-paid").body, R"({"open":"0.00","paid":"121.00","status":"paid"})");
    EXPECT_EQ(status_of(id), "paid");
    const std::string today = format_date(today_local());
    const std::string expected = fmt::format("21|2025-03-02|manual|NULL;100.00|{}|manual|volledig voldaan", today);
    EXPECT_EQ(payments_of(id), expected);
    // With nothing open a second call gives the same reply and adds no payment, so it can be
    // repeated without booking the amount twice.
    EXPECT_EQ(post("invoices/" + id + "/mark-paid").body, R"({"open":"0.00","paid":"121.00","status":"paid"})");
    EXPECT_EQ(payments_of(id), expected);

    const auto draft = create();
    EXPECT_EQ(post("invoices/" + draft + "/mark-paid").body, error("error.payment.not_finalized"));
}

TEST_F(InvoicesTest, DocumentsWithoutAPositiveTotalNeverBecomePaid) {
    // -1 x 50.00 without VAT gives a total of -50.00, so there is no open amount to pay.
    const auto credit = finalized(
        document(R"([{"line_nr":1,"description":"retour","quantity":"-1","unit_price":"50.00","vat":"exempt"}])",
                 R"("kind":"credit_note")"));
    // The word "paid" in this reply only reports the action: no payment is booked and the stored
    // status stays sent.
    EXPECT_EQ(post("invoices/" + credit + "/mark-paid").body, R"({"open":"-50.00","paid":"0","status":"paid"})");
    EXPECT_EQ(payments_of(credit), "NULL");
    EXPECT_EQ(status_of(credit), "sent");
    // A payment is still accepted and moves the open amount further down, from -50.00 to -55.00.
    // The status becomes partially_paid, since paid needs a total above zero.
    EXPECT_EQ(post("invoices/" + credit + "/payments", R"({"amount":"5"})").body,
              R"({"open":"-55.00","paid":"5","status":"recorded"})");
    EXPECT_EQ(status_of(credit), "partially_paid");
}

// The operations other areas call directly, on the server's own state.
TEST_F(InvoicesTest, RegisterPaymentRecordsOnlyWhatIsStillOpen) {
    const auto& state = server_->state();
    const auto id = finalized();
    EXPECT_EQ(post("invoices/" + id + "/payments", R"({"amount":"21","paid_on":"2025-03-02"})").status, 200);
    // Run inside a transaction that the caller opens. It books the 100.00 left after the payment
    // of 21, with method "external" and the given reference. The second call finds nothing open
    // and succeeds without adding a row.
    auto first =
        run_async(storage::transaction(*state.pool, invoicing::register_payment, company_, id, std::string("pos-1")));
    EXPECT_TRUE(first.has_value());
    auto second = run_async(storage::transaction(*state.pool, invoicing::register_payment, company_, id, std::nullopt));
    EXPECT_TRUE(second.has_value());
    EXPECT_EQ(payments_of(id),
              fmt::format("21|2025-03-02|manual|NULL;100.00|{}|external|pos-1", format_date(today_local())));
    EXPECT_EQ(status_of(id), "paid");

    // A draft is paid too; a document without a positive total records nothing.
    const auto draft = create();
    // Here a draft is accepted, where the payment routes answer error.payment.not_finalized.
    EXPECT_TRUE(run_async(storage::transaction(*state.pool, invoicing::register_payment, company_, draft, std::nullopt))
                    .has_value());
    EXPECT_EQ(status_of(draft), "paid");
    const auto empty = finalized(
        document(R"([{"line_nr":1,"description":"gratis","quantity":"1","unit_price":"0","vat":"standard"}])"));
    EXPECT_TRUE(run_async(storage::transaction(*state.pool, invoicing::register_payment, company_, empty, std::nullopt))
                    .has_value());
    EXPECT_EQ(payments_of(empty), "NULL");
    EXPECT_EQ(status_of(empty), "sent");

    auto missing =
        run_async(storage::transaction(*state.pool, invoicing::register_payment, company_, "nope", std::nullopt));
    // ASSERT, because reading error() is only valid when there is no value.
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, http::ApiError::Kind::not_found);
}

TEST_F(InvoicesTest, RefreshPaymentStatusRecomputesFromAllPayments) {
    const auto& state = server_->state();
    const auto id = finalized();
    // Inserted directly, so the status is still sent until the refresh. The unreadable "x" counts
    // for nothing, which leaves 100 paid and 21.00 open.
    server_->exec(
        "INSERT INTO payments (company_id, id, invoice_id, amount, paid_on) VALUES (?1, 'a', ?2, '100', "
        "'2025-03-02'), (?1, 'b', ?2, 'x', '2025-03-02')",
        {company_, id});
    auto stored = run_async(storage::read(*state.pool, invoicing::get_invoice, company_, id));
    // Two layers to check before the double dereference below: the read may fail, and it may
    // succeed without finding the document.
    ASSERT_TRUE(stored.has_value() && stored->has_value());
    auto summary = run_async(invoicing::refresh_payment_status(state, company_, **stored));
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->paid.to_string(), "100");
    EXPECT_EQ(summary->open.to_string(), "21.00");
    EXPECT_EQ(status_of(id), "partially_paid");
}

// What is written stays below 10^15: a cent less is accepted, 10^15 is refused
// with the key of the field that reaches it, and nothing is stored.
constexpr const char* below_limit = "999999999999999.99";
// The same value is also sent as "1e15" in the tests, to show that the value is compared and not
// the length of the text.
constexpr const char* at_limit = "1000000000000000";

// VAT is exempt by default so that gross equals net, and a value meant to stay just below the
// limit is not pushed over it by tax.
std::string amount_line(const std::string& quantity, const std::string& price, const std::string& vat = "exempt",
                        const std::string& discount = "") {
    return fmt::format(R"({{"line_nr":1,"description":"a","quantity":"{}","unit_price":"{}","vat":"{}"{}}})", quantity,
                       price, vat, discount.empty() ? "" : R"(,"discount_pct":")" + discount + "\"");
}

TEST_F(InvoicesTest, AmountsAtTheLimitAreRefusedOnPreviewCreateAndUpdateWithTheirKey) {
    struct Case {
        std::string what, line, key;  // no key: accepted
    };
    // The limit covers results as well as input: 900000000000000 passes as a quantity, but with
    // 21% VAT the gross is 1089000000000000, and this is reported on the price. The same key is
    // used when the product cannot be calculated. A discount far above 100 percent is accepted as
    // long as it stays below the limit.
    const std::vector<Case> cases = {
        {"quantity just below", amount_line(below_limit, "1"), ""},
        {"unit price just below", amount_line("1", below_limit), ""},
        {"discount just below", amount_line("1", "0.01", "exempt", below_limit), ""},
        {"quantity at the limit", amount_line(at_limit, "1"), "error.invoice.invalid_quantity"},
        {"unit price at the limit", amount_line("1", at_limit), "error.invoice.invalid_price"},
        {"discount at the limit", amount_line("1", "1", "exempt", "1e15"), "error.invoice.invalid_discount"},
        {"net below, gross at the limit", amount_line("900000000000000", "1", "standard"),
         "error.invoice.invalid_price"},
        {"a product beyond the decimal range",
         amount_line("99999999999999.99999999999999", "9.999999999999999999999999999"), "error.invoice.invalid_price"},
    };
    std::size_t accepted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string lines = "[" + c.line + "]";
        // A fresh draft with the standard line for each case, as the target of the update.
        const auto draft = create();
        const auto preview = server_->post_json("/api/v1/invoices/preview", fmt::format(R"({{"lines":{}}})", lines));
        const auto created = post("invoices", document(lines));
        const auto updated = put("invoices/" + draft, document(lines));
        for (const auto& res : {preview, created, updated}) {
            EXPECT_EQ(res.status, c.key.empty() ? 200 : 400);
            if (!c.key.empty()) {
                EXPECT_EQ(res.body, error(c.key));
            }
        }
        if (c.key.empty()) {
            ++accepted;
        } else {
            // The refused update must leave the standard line of the draft, 1 x 100.00, in place.
            EXPECT_EQ(server_->scalar("SELECT quantity || '|' || unit_price FROM invoice_lines WHERE invoice_id = ?1",
                                      {draft}),
                      "1|100.00");
        }
    }
    // Each case leaves its own draft, and the accepted ones add the document they created: 8 + 3 =
    // 11. A refused create that still stored something would raise the count.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM invoices WHERE company_id = ?1"), std::to_string(cases.size() + accepted));
}

TEST_F(InvoicesTest, ADraftStoredBeyondTheLimitIsShownAsItIsButNeverFinalized) {
    const auto id = create(document("[" + amount_line("1", "1") + "]"));
    // Written directly, because the routes would refuse this quantity.
    server_->exec("UPDATE invoice_lines SET quantity = '5e28' WHERE company_id = ?1 AND invoice_id = ?2",
                  {company_, id});
    auto view = get("invoices/" + id);
    ASSERT_EQ(view.status, 200);
    EXPECT_EQ(view.json().at("totals").at("gross"), "50000000000000000000000000000");
    // Finalize checks the limit again on the stored lines, and does so without using up a number.
    EXPECT_EQ(post("invoices/" + id + "/finalize").body, error("error.invoice.invalid_quantity"));
    EXPECT_EQ(server_->scalar("SELECT IFNULL(number, 'NULL') || '|' || status FROM invoices WHERE id = ?1", {id}),
              "NULL|draft");
    EXPECT_EQ(counter("invoice-2025"), "");
}

TEST_F(InvoicesTest, PaymentsAtTheLimitAreRefused) {
    const auto id = finalized();
    for (const char* amount : {at_limit, "1e15"}) {
        auto res = post("invoices/" + id + "/payments", fmt::format(R"({{"amount":"{}"}})", amount));
        EXPECT_EQ(res.status, 400) << amount;
        EXPECT_EQ(res.body, error("error.payment.invalid_amount")) << amount;
    }
    EXPECT_EQ(payments_of(id), "NULL");
    EXPECT_EQ(status_of(id), "sent");
    // One cent below the limit is booked, although it is far more than the 121.00 due: open
    // becomes 121.00 - 999999999999999.99.
    EXPECT_EQ(post("invoices/" + id + "/payments", fmt::format(R"({{"amount":"{}"}})", below_limit)).body,
              R"({"open":"-999999999999878.99","paid":"999999999999999.99","status":"recorded"})");

    // What is open on a document stored beyond the limit cannot be paid in one.
    const auto large = finalized();
    // 10^13 x 100.00 is already 10^15 before VAT, so the open amount cannot be booked as a single
    // payment. The price and quantity are each below the limit; it is the total that is not.
    server_->exec("UPDATE invoice_lines SET quantity = '1e13' WHERE company_id = ?1 AND invoice_id = ?2",
                  {company_, large});
    EXPECT_EQ(post("invoices/" + large + "/mark-paid").body, error("error.payment.invalid_amount"));
    EXPECT_EQ(payments_of(large), "NULL");
    EXPECT_EQ(status_of(large), "sent");

    // An open amount with more places than fit is rounded, not refused:
    // 120.9999999999999999999999999999 needs 31 digits, at 26 places it fits.
    EXPECT_EQ(post("invoices/" + finalized() + "/payments", R"({"amount":"0.0000000000000000000000000001"})").body,
              R"({"open":"121.00000000000000000000000000","paid":"0.0000000000000000000000000001","status":"recorded"})");
}

// A payment that would bring its document's total paid to 10^15 is refused and
// nothing is written; one that brings it to a cent less is booked. The payment
// route is given the amount, mark-paid pays what is open.
TEST_F(InvoicesTest, APaymentThatBringsThePaidTotalToTheLimitIsRefused) {
    struct Case {
        std::string what;
        std::string stored_price;  // the line's price as stored after finalizing
        std::string action;        // "payments" with `amount`, or "mark-paid"
        std::string amount;
        std::string reply;  // empty: refused
    };
    // A first payment of 500000000000000.00 is made beforehand, so 499999999999999.99 more ends a
    // cent below the limit. In the last case the remainder is 10^15 - 5 x 10^14 = 5 x 10^14, which
    // is allowed by itself; it is refused because the paid total would become 10^15.
    const std::vector<Case> cases = {
        {"a payment to a cent below", "12.10", "payments", "499999999999999.99",
         R"({"open":"-999999999999987.89","paid":"999999999999999.99","status":"recorded"})"},
        {"a payment to the limit", "12.10", "payments", "500000000000000.00", ""},
        {"a payment on top of one as large", "12.10", "payments", below_limit, ""},
        {"mark-paid to a cent below", below_limit, "mark-paid", "",
         R"({"open":"0.00","paid":"999999999999999.99","status":"paid"})"},
        {"mark-paid of a document stored at the limit", at_limit, "mark-paid", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Finalized at an ordinary price first, as finalize would refuse a price at the limit. The
        // price under test is put into the row afterwards.
        const auto id = finalized(document(R"([{"line_nr":1,"description":"a","quantity":"1","unit_price":"12.10",)"
                                           R"("vat":"exempt"}])"));
        server_->exec("UPDATE invoice_lines SET unit_price = ?2 WHERE company_id = ?1 AND invoice_id = ?3",
                      {company_, c.stored_price, id});
        // The case "on top of one as large" needs a first payment equal to the second; the others
        // start from half the limit.
        const std::string first = c.amount == below_limit ? below_limit : "500000000000000.00";
        ASSERT_EQ(post("invoices/" + id + "/payments", fmt::format(R"({{"amount":"{}"}})", first)).status, 200);
        // Read and not assumed, because it differs per case: the first payment more than covers a
        // price of 12.10, but only part of a price near the limit.
        const auto status_before = status_of(id);
        const auto res = c.action == "payments"
                             ? post("invoices/" + id + "/payments", fmt::format(R"({{"amount":"{}"}})", c.amount))
                             : post("invoices/" + id + "/mark-paid");
        if (!c.reply.empty()) {
            EXPECT_EQ(res.body, c.reply);
            EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM payments WHERE company_id = ?1 AND invoice_id = ?2",
                                      {company_, id}),
                      "2");
            continue;
        }
        EXPECT_EQ(res.status, 400);
        EXPECT_EQ(res.body, error("error.payment.invalid_amount"));
        // Only the first payment may be left, and the status must be what it was before the
        // refused one.
        EXPECT_EQ(payments_of(id), first + "|" + format_date(today_local()) + "|manual|NULL");
        EXPECT_EQ(status_of(id), status_before);
    }
}

}  // namespace
}  // namespace quorvane::testing
