// An invoice's dunning state through the real server: the preview byte for
// byte, the checks in their order, the text lookup per segment, and the overdue
// list with its skip rules and order. Neither route writes anything.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "common/dates.hpp"
#include "support/company_fixture.hpp"
#include "support/dunning_ladder.hpp"
#include "support/sample_values.hpp"

namespace quorvane::testing {
namespace {

// The date `days` from today (negative: in the past).
using quorvane::testing::day;

// The helpers write rows straight into the database, so a test can store what a reader has to cope
// with, such as a quantity "tien", a payment of "twee" or a rate of 1e20. Tests that count or list
// rows must allow for inv-a, which is there from the start.
class DunningStateTest : public CompanyTest {
protected:
    // The built-in ladder, customer R1 and invoice inv-a: 10 x 100.00 + 21 % VAT
    // = 1210.00, issued 70 days ago and 40 days overdue.
    void SetUp() override {
        // The base fixture goes first, because the inserts below work through its server_ and
        // company_.
        CompanyTest::SetUp();
        insert_dunning_ladder(*server_, company_);
        server_->exec(
            "INSERT INTO relations (company_id, id, name, email, lang, street, postal_code, city, country, segment) "
            "VALUES (?1, 'R1', 'Jansen', 'jansen@example.test', 'nl', 'Dorpsstraat 1', '1234 AB', 'Utrecht', 'NL', "
            "'zakelijk')",
            {company_});
        add_invoice("inv-a", "2025-0001", -40, "2025-01-01 10:00:00");
    }

    // The status is stored as 'sent' in every case, so a draft here is an invoice without a
    // number. No due_in stores a NULL due date. The gross total is quantity x 100.00 x 1.21, so
    // the default of 10 gives 1210.00 and a quantity of 2 gives 242.00.
    void add_invoice(const std::string& id, std::optional<std::string> number, std::optional<int> due_in,
                     const std::string& created_at, const std::string& kind = "invoice",
                     const std::string& quantity = "10") {
        server_->exec(
            "INSERT INTO invoices (company_id, id, number, relation_id, issue_date, due_date, currency, status, kind, "
            "created_at) VALUES (?1, ?2, ?3, 'R1', ?4, ?5, 'EUR', 'sent', ?6, ?7)",
            {company_, id, number, day(-70), due_in ? std::optional<std::string>(day(*due_in)) : std::nullopt, kind,
             created_at});
        server_->exec(
            "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, unit, unit_price, vat, "
            "line_type) VALUES (?1, ?2, 1, 'Consultancy', ?3, 'uur', '100.00', 'standard', 'item')",
            {company_, id, quantity});
    }
    // The id is made of invoice and amount, so two payments on one invoice need different amounts
    // to get different ids. The amount is stored as the text given, readable or not.
    void pay(const std::string& invoice, const std::string& amount) {
        server_->exec("INSERT INTO payments (company_id, id, invoice_id, amount, paid_on) VALUES (?1, ?2, ?3, ?4, ?5)",
                      {company_, invoice + amount, invoice, amount, day(0)});
    }
    // Every row gets the same sent_at, so letters of one invoice differ by their level and not by
    // their time.
    void log_level(const std::string& invoice, int ordinal) {
        server_->exec(
            "INSERT INTO dunning_log (company_id, id, invoice_id, level_ordinal, channel, sent_at) VALUES "
            "(?1, ?2, ?3, ?4, 'post', '2025-01-01T00:00:00+00:00')",
            {company_, invoice + std::to_string(ordinal), invoice, ordinal});
    }
    // The company is bound as ?1, so the statement has to use that parameter.
    void sql(const std::string& statement) { server_->exec(statement, {company_}); }

    // Extra parameters start with an ampersand, as in "&level=2".
    HttpResult preview(const std::string& invoice = "inv-a", const std::string& query = "") {
        return server_->get(at("invoices/" + invoice + "/dunning/preview", query));
    }
    HttpResult overdue() { return server_->get(at("dunning/overdue")); }
};

// At 40 days all three levels have been reached (7, 21 and 35 days), yet with nothing logged the
// first one is chosen: the ladder is climbed step by step. Outstanding keeps its two decimals
// while a charge of nothing is a plain "0".
TEST_F(DunningStateTest, PreviewOfTheDueLevelByteForByte) {
    auto res = preview();
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(
        res.body,
        fmt::format(
            R"j({{"body":"Beste Jansen,\n\nUit onze administratie blijkt dat factuur 2025-0001 van {0}, met )j"
            R"j(vervaldatum {1}, nog openstaat. Het openstaande bedrag is € 1.210,00.\n\nWij verzoeken u )j"
            R"j(vriendelijk € 1.210,00 over te maken op onze rekening. Mocht uw betaling en dit bericht elkaar )j"
            R"j(gekruist hebben, dan kunt u deze als niet verzonden beschouwen.\n\nMet vriendelijke groet",)j"
            R"j("customer_email":"jansen@example.test","days_overdue":40,"fee":"0","interest":"0","lang":"nl",)j"
            R"j("level":{{"name":"Betalingsherinnering","ordinal":1}},"outstanding":"1210.00","segment":"zakelijk",)j"
            R"j("subject":"Herinnering: factuur 2025-0001 (Betalingsherinnering)","total":"1210.00"}})j",
            day(-70), day(-40)));
}

// A level named in the query replaces the automatic choice, so levels 2 and 3 can be previewed
// although no letter has been logged yet.
TEST_F(DunningStateTest, RequestedLevelsWithCostsAndInterest) {
    auto fixed = preview("inv-a", "&level=2").json();
    EXPECT_EQ(fixed.at("fee"), "15");
    EXPECT_EQ(fixed.at("interest"), "0");
    EXPECT_EQ(fixed.at("total"), "1225.00");
    EXPECT_NE(fixed.at("body").get<std::string>().find(
                  "Het openstaande bedrag is € 1.210,00. Daarnaast brengen wij € 15,00 aan kosten in rekening."),
              std::string::npos);
    // 15 % of 1210.00 is 181.50, and 1210.00 x 8 % x 40/365 is 10.608, rounded to 10.61. Together
    // with the open amount that makes 1402.11.
    auto wik = preview("inv-a", "&level=3").json();
    EXPECT_EQ(wik.at("fee"), "181.50");
    EXPECT_EQ(wik.at("interest"), "10.61");
    EXPECT_EQ(wik.at("total"), "1402.11");
    // %2B is an encoded plus sign, so "+1" is read as level 1.
    EXPECT_EQ(preview("inv-a", "&level=%2B1").json().at("level").at("ordinal"), 1);

    // A well-formed number without a level behind it is a 404 with a key. The values below are
    // refused earlier, as a malformed request: a 400 whose body carries no error_key, also for an
    // empty or a repeated parameter.
    auto unknown = preview("inv-a", "&level=9");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, R"({"error_key":"error.not_found"})");
    for (const char* bad : {"&level=1.5", "&level=", "&level=x", "&level=1&level=2"}) {
        SCOPED_TRACE(bad);
        auto refused = preview("inv-a", bad);
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.body.find("error_key"), std::string::npos);
    }
}

// Some rows break two rules at once to show which is checked first: draft-credit has the wrong
// kind and no number, and draft has neither number nor due date. Swapping those checks would
// change the key a client gets.
TEST_F(DunningStateTest, ChecksInTheirOrder) {
    add_invoice("quote", "OFF-2025-0001", -40, "2025-01-01", "quote");
    add_invoice("draft-credit", std::nullopt, -40, "2025-01-01", "credit_note");
    add_invoice("draft", std::nullopt, std::nullopt, "2025-01-01");
    add_invoice("no-due", "2025-0002", std::nullopt, "2025-01-01");
    add_invoice("bad-line", "2025-0003", -40, "2025-01-01", "invoice", "tien");
    add_invoice("paid", "2025-0004", -40, "2025-01-01");
    pay("paid", "1210.00");
    add_invoice("overpaid", "2025-0005", -40, "2025-01-01");
    // The open amount becomes 1210.00 - 2000 = -790.00; a negative balance is answered like a
    // settled one.
    pay("overpaid", "2000");
    add_invoice("today", "2025-0006", 0, "2025-01-01");
    const struct {
        const char* invoice;
        int status;
        const char* key;
    } cases[] = {
        {"nope", 404, "error.not_found"},
        {"quote", 400, "error.dunning.only_invoice"},
        {"draft-credit", 400, "error.dunning.only_invoice"},
        {"draft", 400, "error.dunning.not_finalized"},
        {"no-due", 400, "error.dunning.no_due_date"},
        {"bad-line", 400, "error.invoice.invalid_quantity"},
        {"paid", 400, "error.dunning.not_open"},
        {"overpaid", 400, "error.dunning.not_open"},
        {"today", 400, "error.dunning.nothing_due"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.invoice);
        auto res = preview(c.invoice);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, fmt::format(R"({{"error_key":"{}"}})", c.key));
    }
    // The same invoice was just refused with nothing_due. Naming a level skips the test on days,
    // so a letter is possible on the due date itself.
    auto requested = preview("today", "&level=1");
    ASSERT_EQ(requested.status, 200);
    EXPECT_EQ(requested.json().at("days_overdue"), 0);
}

// The fee is at its maximum of 6775. The interest is 8 % of the open amount, 79999999999996.56,
// times 40/365 taken as 0.1095890411, which gives 8767123287999.62; at amounts this large the
// decimals kept in that fraction show in the result. The total passes 1e15 and is still returned,
// because the limit on charges does not apply to the sum.
TEST_F(DunningStateTest, ALetterOfAnInvoiceJustBelowTheLimitAddsItsChargesUp) {
    // 8264462809917 x 100.00 + 21 % VAT = 999999999999957.00
    add_invoice("large", "2025-0002", -40, "2025-01-01", "invoice", "8264462809917");
    auto res = preview("large", "&level=3");
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.json().at("outstanding"), "999999999999957.00");
    EXPECT_EQ(res.json().at("fee"), "6775");
    EXPECT_EQ(res.json().at("interest"), "8767123287999.62");
    EXPECT_EQ(res.json().at("total"), "1008767123294731.62");
}

// Just the level being previewed is judged, so level 1 keeps working beside two levels that cannot
// be charged.
TEST_F(DunningStateTest, ChargesOfLevelsStoredBeyondTheLimitAreRefusedWithTheirKey) {
    sql("UPDATE dunning_levels SET fixed_amount = '1e20' WHERE company_id = ?1 AND ordinal = 2");
    sql("UPDATE dunning_levels SET interest_rate = '1e20' WHERE company_id = ?1 AND ordinal = 3");
    EXPECT_EQ(preview("inv-a", "&level=2").body, R"({"error_key":"error.dunning.invalid_amount"})");
    EXPECT_EQ(preview("inv-a", "&level=3").body, R"({"error_key":"error.dunning.invalid_rate"})");
    EXPECT_EQ(preview("inv-a", "&level=1").status, 200);
}

// 1210.00 - 200.00 - 0 = 1010.00. An unreadable payment is passed over, whereas an unreadable
// quantity on an invoice line is an error.
TEST_F(DunningStateTest, PaymentsReduceTheOpenAmountAndUnreadableOnesCountZero) {
    pay("inv-a", "200.00");
    pay("inv-a", "twee");
    auto res = preview().json();
    EXPECT_EQ(res.at("outstanding"), "1010.00");
    EXPECT_NE(res.at("body").get<std::string>().find("€ 1.010,00"), std::string::npos);
}

TEST_F(DunningStateTest, LoggedLevelsMoveTheChoiceUpAndPreviewWritesNothing) {
    log_level("inv-a", 1);
    EXPECT_EQ(preview().json().at("level").at("ordinal"), 2);
    // The choice continues above the highest logged level. Level 2 was never sent, but after level
    // 3 it is not offered any more.
    log_level("inv-a", 3);
    EXPECT_EQ(preview().body, R"({"error_key":"error.dunning.nothing_due"})");
    // Naming a level works for one that has already been sent, and below also for one that is no
    // longer active.
    EXPECT_EQ(preview("inv-a", "&level=1").status, 200);
    sql("UPDATE dunning_levels SET active = 0 WHERE company_id = ?1 AND ordinal = 1");
    EXPECT_EQ(preview("inv-a", "&level=1").status, 200);

    // The two rows are the ones log_level stored, so none of the previews logged a letter, and
    // none started a number sequence either.
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM dunning_log WHERE company_id = ?1", {company_}), "2");
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM sequences WHERE company_id = ?1", {company_}), "0");
}

// The language changes the text around the level name but not the name itself, which stays as
// stored on the ladder. An empty email is returned as an empty text.
TEST_F(DunningStateTest, CustomerLanguageSegmentAndAddress) {
    sql("UPDATE relations SET lang = 'en', email = '' WHERE company_id = ?1");
    auto en = preview().json();
    EXPECT_EQ(en.at("lang"), "en");
    EXPECT_EQ(en.at("customer_email"), "");
    EXPECT_EQ(en.at("subject"), "Reminder: invoice 2025-0001 (Betalingsherinnering)");
    EXPECT_TRUE(en.at("body").get<std::string>().starts_with(fmt::format(
        "Dear Jansen,\n\nOur records show that invoice 2025-0001 of {}, due on {}, is still open. The outstanding "
        "amount is € 1.210,00.",
        day(-70), day(-40))));

    // Without the customer the letter falls back to segment zakelijk and language nl, and greets
    // the relation id. The email is now null, which a client can tell from the empty text above.
    sql("DELETE FROM relations WHERE company_id = ?1");
    auto gone = preview().json();
    EXPECT_EQ(gone.at("segment"), "zakelijk");
    EXPECT_EQ(gone.at("lang"), "nl");
    EXPECT_TRUE(gone.at("customer_email").is_null());
    EXPECT_TRUE(gone.at("body").get<std::string>().starts_with("Beste R1,"));
}

// The cell of the customer's own segment wins over the '*' cell as a whole. Its blank body is
// filled from the built-in text and not from 'Algemene tekst'.
TEST_F(DunningStateTest, SegmentCellHidesTheLevelWideCell) {
    sql("UPDATE relations SET segment = 'consument' WHERE company_id = ?1");
    sql("INSERT INTO dunning_texts (company_id, level_ordinal, segment, subject, body) VALUES "
        "(?1, 1, '*', 'Algemeen {niveau}', 'Algemene tekst'), (?1, 1, 'consument', 'Voor {klant}', ' ')");
    auto own = preview().json();
    EXPECT_EQ(own.at("segment"), "consument");
    EXPECT_EQ(own.at("subject"), "Voor Jansen");
    EXPECT_TRUE(own.at("body").get<std::string>().starts_with("Beste Jansen,\n\nUit onze administratie"));

    // The segment is compared exactly. With a capital and a trailing blank it no longer finds the
    // consument cell, so the '*' cell supplies both subject and body.
    sql("UPDATE relations SET segment = 'Consument ' WHERE company_id = ?1");
    auto fallback = preview().json();
    EXPECT_EQ(fallback.at("subject"), "Algemeen Betalingsherinnering");
    EXPECT_EQ(fallback.at("body"), "Algemene tekst");
}

TEST_F(DunningStateTest, ForeignCurrencyLetterNamesItsCurrency) {
    sql("UPDATE invoices SET currency = 'USD' WHERE company_id = ?1");
    auto body = preview("inv-a", "&level=2").json().at("body").get<std::string>();
    EXPECT_NE(body.find("Het openstaande bedrag is USD  1.210,00. Daarnaast brengen wij USD  15,00 aan kosten"),
              std::string::npos)
        << body;
    // Searching the whole body also covers the amounts outside the sentence checked above.
    EXPECT_EQ(body.find("€"), std::string::npos);
}

// The row carries the relation id and not the customer's name. A level that was never sent is
// written as null instead of being left out.
TEST_F(DunningStateTest, OverdueListByteForByte) {
    auto res = overdue();
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(res.body,
              fmt::format(R"({{"items":[{{"days_overdue":40,"due_date":"{}","id":"inv-a","last_level_sent":null,)"
                          R"("next_level":{{"name":"Betalingsherinnering","ordinal":1}},"number":"2025-0001",)"
                          R"("outstanding":"1210.00","relation_id":"R1"}}]}})",
                          day(-40)));
}

// Several rows with what a row can carry: payments (one unreadable), letters at
// more than one level, amounts with many digits, texts that need escaping, three
// invoices created at the same moment (newest stored first), and invoices that
// are passed over (paid, not yet due, a line that does not compute on an invoice
// not yet due).
TEST_F(DunningStateTest, OverdueListOfSeveralRowsByteForByte) {
    // The net amount is 12.50 and the VAT 2.625, so the gross would be 15.125; the list shows
    // 15.12. The number mixes a quote, a control character, a two-byte letter and a tab, which
    // need different treatment in JSON.
    add_invoice("odd \"text\"", "2025\"0002\x01\xc3\xa9\t", -25, "2025-02-01 00:00:00", "invoice", "0.125");
    // The byte ff is not valid UTF-8 and has to come out as the replacement character, so that one
    // bad text does not spoil the whole answer.
    sql("UPDATE invoices SET relation_id = 'R\\\xe2\x82\xac\x1f\xff' WHERE company_id = ?1 AND id = 'odd \"text\"'");
    // 121.00 - 21.005 = 99.995, and "twee" counts as zero. The list shows the open amount with all
    // three decimals, unrounded.
    add_invoice("tie-1", "2025-0003", -22, "2025-02-01 00:00:00", "invoice", "1");
    pay("tie-1", "21.005");
    pay("tie-1", "twee");
    log_level("tie-1", 1);
    // With levels 1 and 2 logged, the higher one is reported as last sent, and at 36 days level 3
    // (from day 35) is next.
    add_invoice("tie-2", "2025-0004", -36, "2025-02-01 00:00:00", "invoice", "3");
    log_level("tie-2", 1);
    log_level("tie-2", 2);
    add_invoice("paid", "2025-0005", -60, "2025-03-01 00:00:00");
    pay("paid", "1000.00");
    pay("paid", "210.00");
    // This quantity cannot be computed, but the invoice is not due yet and is passed over before
    // its lines matter. On an overdue invoice the same text fails the whole list.
    add_invoice("not-due", "2025-0006", 3, "2025-03-01 00:00:00", "invoice", "tien");
    // Level 1 has been sent and level 2 starts at 21 days, so at 8 days there is no next level.
    // The invoice is still listed, with next_level null.
    add_invoice("newest", "2025-0007", -8, "2025-04-01 00:00:00", "invoice", "2");
    log_level("newest", 1);
    sql("UPDATE dunning_levels SET name = 'Tweede \"aanmaning\" \xe2\x80\x93 \xc3\xbc\\' WHERE company_id = ?1 AND "
        "ordinal = 2");

    auto res = overdue();
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.body,
              fmt::format(R"({{"items":[)"
                          R"({{"days_overdue":8,"due_date":"{}","id":"newest","last_level_sent":1,"next_level":null,)"
                          R"("number":"2025-0007","outstanding":"242.00","relation_id":"R1"}},)"
                          R"({{"days_overdue":36,"due_date":"{}","id":"tie-2","last_level_sent":2,)"
                          R"("next_level":{{"name":"Laatste sommatie","ordinal":3}},)"
                          R"("number":"2025-0004","outstanding":"363.00","relation_id":"R1"}},)"
                          R"({{"days_overdue":22,"due_date":"{}","id":"tie-1","last_level_sent":1,)"
                          R"("next_level":{{"name":"Tweede \"aanmaning\" – ü\\","ordinal":2}},)"
                          R"("number":"2025-0003","outstanding":"99.995","relation_id":"R1"}},)"
                          R"({{"days_overdue":25,"due_date":"{}","id":"odd \"text\"","last_level_sent":null,)"
                          R"("next_level":{{"name":"Betalingsherinnering","ordinal":1}},)"
                          R"("number":"2025\"0002\u0001é\t","outstanding":"15.12","relation_id":"R\\€\u001f�"}},)"
                          R"({{"days_overdue":40,"due_date":"{}","id":"inv-a","last_level_sent":null,)"
                          R"("next_level":{{"name":"Betalingsherinnering","ordinal":1}},"number":"2025-0001",)"
                          R"("outstanding":"1210.00","relation_id":"R1"}}]}})",
                          day(-8), day(-36), day(-22), day(-25), day(-40)));
}

// More rows than the list makes room for at first, half of them marked paid
// although nothing was paid: the status is not what decides, and every row
// comes out in order however far the room was guessed wrong.
TEST_F(DunningStateTest, OverdueListOfManyRowsMarkedPaidOrNot) {
    std::string expected;
    for (int i = 1; i <= 80; ++i) {
        const std::string id = fmt::format("many-{:02}", i);
        add_invoice(id, fmt::format("2024-{:04}", i), -i, fmt::format("2025-06-01 00:00:{:02}", i));
        if (i % 2 == 0) sql("UPDATE invoices SET status = 'paid' WHERE company_id = ?1 AND id = '" + id + "'");
        // Each invoice gets a later created_at than the one before, and the list is newest first,
        // so the id is put in front.
        expected = id + " " + expected;
    }
    // This one is really paid, so it drops out on its open amount, while the even-numbered
    // invoices with the same status stay in the list.
    sql("UPDATE invoices SET status = 'paid' WHERE company_id = ?1 AND id = 'inv-a'");
    pay("inv-a", "1210.00");

    auto res = overdue();
    ASSERT_EQ(res.status, 200) << res.body;
    const auto items = res.json().at("items");
    std::string order;
    for (const auto& item : items) order += item.at("id").get<std::string>() + " ";
    EXPECT_EQ(order, expected);
    EXPECT_NE(res.body.find(fmt::format(R"({{"days_overdue":80,"due_date":"{}","id":"many-80",)", day(-80))),
              std::string::npos);
}

// Being listed depends on an open amount and a due date before today, not on a letter being due or
// on the status. That is why three-days appears with no next level and cancelled appears at all,
// while today, with 0 days overdue, does not.
TEST_F(DunningStateTest, OverdueListSkipsAndOrders) {
    add_invoice("yesterday", "2025-0002", -1, "2025-03-01 00:00:00");
    add_invoice("three-days", "2025-0003", -3, "2025-02-01 00:00:00");
    add_invoice("today", "2025-0004", 0, "2025-04-01 00:00:00");
    add_invoice("draft", std::nullopt, -90, "2025-04-01 00:00:00");
    add_invoice("no-due", "2025-0005", std::nullopt, "2025-04-01 00:00:00");
    add_invoice("quote", "OFF-1", -90, "2025-04-01 00:00:00", "quote");
    add_invoice("paid", "2025-0006", -90, "2025-04-01 00:00:00");
    pay("paid", "1210.00");
    add_invoice("part", "2025-0007", -10, "2024-12-01 00:00:00");
    pay("part", "1000.00");
    add_invoice("cancelled", "2025-0008", -50, "2024-11-01 00:00:00");
    sql("UPDATE invoices SET status = 'cancelled' WHERE company_id = ?1 AND id = 'cancelled'");
    log_level("cancelled", 3);

    auto items = overdue().json().at("items");
    std::string order;
    for (const auto& item : items) order += item.at("id").get<std::string>() + " ";
    // The order follows created_at from new to old, not the days overdue: cancelled is the longest
    // overdue and comes last.
    EXPECT_EQ(order, "yesterday three-days inv-a part cancelled ");
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].at("days_overdue"), 1);
    EXPECT_TRUE(items[1].at("next_level").is_null());
    EXPECT_TRUE(items[1].at("last_level_sent").is_null());
    EXPECT_EQ(items[3].at("outstanding"), "210.00");
    // 1210.00 - 1000.00 leaves 210.00 open, and 10 days is past the 7 of level 1 but short of the
    // 21 of level 2.
    EXPECT_EQ(items[3].at("next_level").at("ordinal"), 1);
    EXPECT_EQ(items[4].at("last_level_sent"), 3);
    // Level 3 is the top of the ladder, so nothing follows it however long the invoice stays open.
    EXPECT_TRUE(items[4].at("next_level").is_null());
}

// After level 1 the inactive level 2 is stepped over. Level 3 can take its place because 40 days
// is past its own 35; the skipped level does not lower that threshold.
TEST_F(DunningStateTest, OverdueListPassesOverInactiveLevels) {
    log_level("inv-a", 1);
    sql("UPDATE dunning_levels SET active = 0 WHERE company_id = ?1 AND ordinal = 2");
    auto item = overdue().json().at("items").at(0);
    EXPECT_EQ(item.at("last_level_sent"), 1);
    EXPECT_EQ(item.at("next_level").at("name"), "Laatste sommatie");
}

// inv-a could be listed, yet the answer is the error alone, with the same key the preview gives. A
// shortened list would hide that an overdue invoice is missing.
TEST_F(DunningStateTest, OverdueListFailsWholeOnALineThatDoesNotCompute) {
    add_invoice("bad", "2025-0009", -5, "2025-02-01 00:00:00", "invoice", "tien");
    auto res = overdue();
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, R"({"error_key":"error.invoice.invalid_quantity"})");
}

// A company id without any rows gets an empty list and not a not-found error, on the overdue list
// as well as on the texts.
TEST_F(DunningStateTest, CompanyWithoutDataListsNothing) {
    EXPECT_EQ(server_->get("/api/v1/dunning/overdue?company_id=nobody-here").body, R"({"items":[]})");
    EXPECT_EQ(server_->get("/api/v1/dunning/texts?company_id=nobody-here").body, R"({"items":[]})");
}

}  // namespace
}  // namespace quorvane::testing
