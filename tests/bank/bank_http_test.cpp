// Bank statements through the real server: import, the entry list with its
// suggestions, confirming and ignoring lines, and payment links, with the
// replies byte for byte and the rows behind them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "external_statements.hpp"
#include "support/company_fixture.hpp"
#include "support/webhook_receiver.hpp"

namespace quorvane::testing {
namespace {

// Field 61 holds the value date, an optional entry date as month and day, C or D, and the amount
// with a decimal comma. The second line has no entry date, one decimal and no field 86, so it
// tests the defaults: no name and an empty description. The balances agree: 1250,00 less 12,5 is
// 1237,50.
constexpr const char* mt940_fixture =
    ":20:STMT\n:25:NL91ABNA0417164300\n:28C:1/1\n:60F:C240314EUR0,00\n"
    ":61:2403150315C1250,00NTRFNONREF\n"
    ":86:/EREF/NOTPROVIDED/NAME/ACME GMBH/REMI/Invoice 2024-001/IBAN/NL00TEST0123456789\n"
    ":61:240315D12,5NMSCNONREF\n:62F:C240315EUR1237,50\n";

// One CAMT entry credited (or with "DBIT" debited) on `date`.
std::string camt_entry(const std::string& ref, const std::string& amount, const std::string& date,
                       const std::string& text, const std::string& indicator = "CRDT", const std::string& name = "",
                       const std::string& iban = "") {
    // The texts go into the XML without escaping, so a caller writes "&amp;" for an ampersand. The
    // counterparty stands under Dbtr for a debit too.
    return fmt::format(
        "<Ntry><NtryRef>{}</NtryRef><Amt Ccy=\"EUR\">{}</Amt><CdtDbtInd>{}</CdtDbtInd><BookgDt><Dt>{}</Dt></BookgDt>"
        "<NtryDtls><TxDtls><RltdPties><Dbtr><Nm>{}</Nm></Dbtr><DbtrAcct><Id><IBAN>{}</IBAN></Id></DbtrAcct>"
        "</RltdPties><RmtInf><Ustrd>{}</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>",
        ref, amount, indicator, date, name, iban, text);
}

// Wraps the entries in one statement. Its IBAN is the account_iban that the replies show.
std::string camt_document(const std::string& entries) {
    return "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\">"
           "<BkToCstmrStmt><Stmt><Acct><Id><IBAN>NL91ABNA0417164300</IBAN></Id></Acct>" +
           entries + "</Stmt></BkToCstmrStmt></Document>";
}

// The complete body of a refusal, so comparing with it also rules out extra members.
std::string error(const std::string& key) { return fmt::format(R"({{"error_key":"{}"}})", key); }

// Helpers for the tests below: requests go through the real server, while scalar and exec reach
// into its database for what replies do not show or the API cannot set up. The company goes into
// the path for some routes and into the JSON body for the bankimport ones, so each helper fills it
// in where its route expects it.
class BankTest : public CompanyTest {
protected:
    // POST to any path of the test's company.
    HttpResult post(const std::string& path, const std::string& body = "{}", const std::string& query = "") {
        return server_->post_json(at(path, query), body);
    }

    // Members of `extra` are merged last and win over the defaults, so a test can add a filename
    // or replace company_id.
    HttpResult import(const std::string& content, const std::string& extra = "") {
        nlohmann::json body{{"company_id", company_}, {"content", content}};
        if (!extra.empty()) body.update(nlohmann::json::parse(extra));
        return server_->post_json("/api/v1/bankimport", body.dump());
    }

    // Imports and answers the reply without its statement id.
    std::string imported(const std::string& content, const std::string& extra = "") {
        auto res = import(content, extra);
        EXPECT_EQ(res.status, 200) << res.body;
        if (res.status != 200) return res.body;
        // The statement id differs on each import, so its length is tested and it is then removed.
        // dump() writes the members in alphabetical order, which is why the expected texts have
        // them that way.
        auto reply = res.json();
        EXPECT_EQ(reply.at("statement_id").get<std::string>().size(), 32u);
        reply.erase("statement_id");
        return reply.dump();
    }

    void add_relation(const std::string& id, const std::string& name, const std::string& iban = "") {
        // NULLIF stores a left-out IBAN as NULL and not as an empty text.
        server_->exec("INSERT INTO relations (company_id, id, name, iban) VALUES (?1, ?2, ?3, NULLIF(?4, ''))",
                      {company_, id, name, iban});
    }

    // A finalized invoice of 1 x `price` at standard VAT for the relation; its id.
    std::string invoice(const std::string& relation, const std::string& price, bool finalize = true,
                        const std::string& kind = "invoice") {
        // Standard VAT is 21% here, so a price of 100.00 makes an invoice of 121.00 and 50.00
        // makes one of 60.50. Callers work with these totals.
        auto res = post("invoices", fmt::format(R"({{"kind":"{}","relation_id":"{}","issue_date":"2025-03-01",)"
                                                R"("lines":[{{"line_nr":1,"description":"Werk","quantity":"1",)"
                                                R"("unit_price":"{}","vat":"standard"}}]}})",
                                                kind, relation, price));
        EXPECT_EQ(res.status, 200) << res.body;
        const auto id = res.json().at("id").get<std::string>();
        // Without this step the invoice stays a draft.
        if (finalize) {
            EXPECT_EQ(post("invoices/" + id + "/finalize").status, 200);
        }
        return id;
    }

    // The query is added to one that already names the company, so it starts with "&", as in
    // "&status=booked".
    nlohmann::json entries(const std::string& query = "") {
        auto res = server_->get(at("bankimport/entries", query));
        EXPECT_EQ(res.status, 200) << res.body;
        return res.json().at("items");
    }

    // The id of the stored line with that bank reference.
    std::string entry_id(const std::string& bank_ref) {
        // Relies on a bank reference being used once within the company, as it is in the test data
        // here.
        return scalar("SELECT id FROM bank_entries WHERE company_id = ?1 AND bank_ref = ?2", bank_ref);
    }

    std::string scalar(const std::string& sql, const std::string& arg = "") {
        // The company is always ?1. The second parameter is bound only when `arg` is not empty, so
        // SQL that uses ?2 needs a non-empty argument.
        return arg.empty() ? server_->scalar(sql, {company_}) : server_->scalar(sql, {company_, arg});
    }

    std::string confirm_body(const std::string& invoice_id) {
        return fmt::format(R"({{"company_id":"{}","invoice_id":"{}"}})", company_, invoice_id);
    }
    HttpResult confirm(const std::string& entry, const std::string& invoice_id) {
        // The company stands in the body here. Without it the server looks in company default,
        // which one of the refusal tests relies on.
        return server_->post_json("/api/v1/bankimport/entries/" + entry + "/confirm", confirm_body(invoice_id));
    }
    HttpResult ignore(const std::string& entry) {
        return server_->post_json("/api/v1/bankimport/entries/" + entry + "/ignore",
                                  fmt::format(R"({{"company_id":"{}"}})", company_));
    }

    void set_setting(const std::string& key, const std::string& value) {
        // Setting a key again replaces its value, which lets a test walk through several
        // configurations in one company.
        server_->exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)",
                      {company_, key, value});
    }
};

TEST_F(BankTest, ImportStoresEachLineOnceAndASecondImportSkipsThemAll) {
    EXPECT_EQ(imported(mt940_fixture),
              R"({"account_iban":"NL91ABNA0417164300","imported":2,"skipped":0,"status":"imported"})");
    // IFNULL is needed because joining with NULL makes the whole row NULL, and group_concat leaves
    // NULL out. The inner ORDER BY fixes the order of the rows. NONREF is not taken as a
    // reference: both lines get a made one starting with "syn-", which must come out the same on
    // the next import for the line to be recognised.
    EXPECT_EQ(scalar("SELECT group_concat(bank_ref || '|' || booked_on || '|' || amount || '|' || currency || '|' || "
                     "IFNULL(counterparty_name, 'NULL') || '|' || description || '|' || status, ';') FROM "
                     "(SELECT * FROM bank_entries WHERE company_id = ?1 ORDER BY bank_ref)"),
              "syn-1c2d7345ac2ffcfc|2024-03-15|1250.00|EUR|ACME GMBH|Invoice 2024-001|unmatched;"
              "syn-f3442907c5cd1d66|2024-03-15|-12.5|EUR|NULL||unmatched");
    EXPECT_EQ(imported(mt940_fixture),
              R"({"account_iban":"NL91ABNA0417164300","imported":0,"skipped":2,"status":"imported"})");
    // The second import leaves a statement row of its own, though it stored no lines.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM bank_statements WHERE company_id = ?1"), "2");

    // Deduplication is per company; the company is trimmed.
    auto other =
        server_->post_json("/api/v1/bankimport",
                           nlohmann::json{{"company_id", "  " + company_ + "-b "}, {"content", mt940_fixture}}.dump());
    // Both lines are new to this company, although the first one already has them.
    EXPECT_EQ(other.json().at("imported"), 2);
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM bank_entries WHERE company_id = ?1", {company_ + "-b"}), "2");
}

TEST_F(BankTest, IdenticalLinesOfOneStatementAreBothKept) {
    // Two equal purchases on one day. A reference made from the line's content alone would drop
    // the second, so repeats within a statement must be told apart, and in the same way on a
    // second import, which skips both.
    const std::string card = ":25:NL91\n:61:240315D4,50\n:86:Koffie\n:61:240315D4,50\n:86:Koffie\n";
    EXPECT_EQ(imported(card), R"({"account_iban":"NL91","imported":2,"skipped":0,"status":"imported"})");
    EXPECT_EQ(imported(card), R"({"account_iban":"NL91","imported":0,"skipped":2,"status":"imported"})");
}

TEST_F(BankTest, LinesAreStoredInFileOrderWithTheirTextsAsWritten) {
    // Texts a JSON or SQL text would have to escape, and characters past ASCII.
    const std::string name = "O'Brien &amp; \"Zn\" \\ B.V.";
    const std::string text = "Factuur \"2024\\01\" \u20ac12,50 \u00fcber \u4e2d\u6587 null";
    // References and dates are both out of order, E3, E1, E2, so sorting by either would give
    // another result than the file order expected below.
    EXPECT_EQ(imported(camt_document(camt_entry("E3", "3.00", "2024-03-03", text, "CRDT", name, "NL00TEST0123456789") +
                                     camt_entry("E1", "1.00", "2024-03-01", "een") +
                                     camt_entry("E2", "2.00", "2024-03-02", "twee", "DBIT"))),
              R"({"account_iban":"NL91ABNA0417164300","imported":3,"skipped":0,"status":"imported"})");
    // quote() tells NULL from a text and doubles the apostrophe, hence O''Brien. The "&amp;" of
    // the XML is stored as a plain "&", and the debit gets a minus sign.
    EXPECT_EQ(scalar("SELECT group_concat(bank_ref || '|' || amount || '|' || quote(counterparty_name) || '|' || "
                     "description, ';') FROM (SELECT * FROM bank_entries WHERE company_id = ?1 ORDER BY rowid)"),
              "E3|3.00|'O''Brien & \"Zn\" \\ B.V.'|Factuur \"2024\\01\" \u20ac12,50 \u00fcber \u4e2d\u6587 null;"
              "E1|1.00|NULL|een;E2|-2.00|NULL|twee");
}

TEST_F(BankTest, StatementRowKeepsAccountAndFileNameAsSent) {
    // There is no field 25 in these files, so the account is null. The three dates differ to keep
    // the lines from being duplicates of each other.
    EXPECT_EQ(imported(":61:240315C5,00\n", R"({"filename":""})"),
              R"({"account_iban":null,"imported":1,"skipped":0,"status":"imported"})");
    imported(":61:240316C5,00\n", R"({"filename":null})");
    imported(":61:240317C5,00\n", R"({"filename":" a.sta "})");
    // Each row shows two quoted columns joined, so "NULLNULL" is a missing filename and a missing
    // account. The spaces around "a.sta" are kept.
    EXPECT_EQ(scalar("SELECT group_concat(quote(filename) || quote(account_iban), ';') FROM "
                     "(SELECT * FROM bank_statements WHERE company_id = ?1 ORDER BY rowid)"),
              "''NULL;NULLNULL;' a.sta 'NULL");
}

TEST_F(BankTest, BadFilesAreRefusedWithAKeyAndWriteNothing) {
    struct Case {
        std::string what;
        std::string content;
        std::string key;
    };
    // The two keys divide the cases: "empty" means blank content or a readable file whose lines
    // all drop out, such as one dated 30 February; "malformed" means the format is unknown or
    // broken. The XML cut at 200 characters ends inside its first entry. nbsp is an HTML entity
    // that XML does not define.
    const std::vector<Case> cases = {
        {"blank", " \n\t ", "error.bankimport.empty"},
        {"no statement line", ":20:X\n:25:NL91\n", "error.bankimport.malformed"},
        {"only a line with a wrong date", ":20:X\n:61:240230C5,00NTRF\n", "error.bankimport.empty"},
        {"unknown format", "Datum;Bedrag\n2024-03-15;5,00\n", "error.bankimport.malformed"},
        {"truncated XML", camt_document(camt_entry("T1", "5.00", "2024-03-05", "x")).substr(0, 200),
         "error.bankimport.malformed"},
        {"DOCTYPE",
         "<!DOCTYPE Document [<!ENTITY a \"aaaa\">]>" + camt_document(camt_entry("T1", "5", "2024-03-05", "&a;")),
         "error.bankimport.malformed"},
        {"XML with entries only of wrong dates", camt_document(camt_entry("T1", "5.00", "2024-02-30", "x")),
         "error.bankimport.empty"},
        {"unrelated XML", "<html><body/></html>", "error.bankimport.malformed"},
        {"undeclared prefix", "<c:Document><c:Stmt><c:Ntry/></c:Stmt></c:Document>", "error.bankimport.malformed"},
        {"undefined entity", camt_document(camt_entry("T1", "5.00", "2024-03-05", "A&nbsp;B")),
         "error.bankimport.malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto res = import(c.content);
        EXPECT_EQ(res.status, 400);
        EXPECT_EQ(res.body, error(c.key));
    }
    // The body limit refuses a file above 2 MiB before the import reads it.
    std::string big(":61:240315C5,00\n");
    while (big.size() <= 2'097'152) big += ":86:" + std::string(100, 'x') + "\n";
    // The content alone is already over the limit, so the members around it do not matter.
    EXPECT_EQ(import(big).status, 413);
    // A number where a text belongs is refused with 422 for its type, before it could count as a
    // bad file.
    EXPECT_EQ(server_->post_json("/api/v1/bankimport", R"({"content":5})").status, 422);
    // Adds the rows of both tables, so one zero covers all the refused requests above.
    EXPECT_EQ(scalar("SELECT (SELECT COUNT(*) FROM bank_statements WHERE company_id = ?1) + "
                     "(SELECT COUNT(*) FROM bank_entries WHERE company_id = ?1)"),
              "0");
}

TEST_F(BankTest, EntryDateAcrossTheYearEndFallsInTheNextYear) {
    // The value date is 31 December 2023 and the entry date is only "0102". Taking the year of the
    // value date would give 2 January 2023, almost a year too early.
    imported(":25:NL91\n:61:2312310102C25,00NTRF\n:86:/REMI/Nieuwjaar\n");
    EXPECT_EQ(entries().at(0).at("booked_on"), "2024-01-02");
}

// Company with relations ACME (with IBAN) and Other, invoices A (121.00), B (121.00),
// C (60.50) newest last, and a draft D.
class BankMatchTest : public BankTest {
protected:
    // The base class sets up the server and company first, then the relations the invoices refer
    // to, then the invoices. Finalizing in this order gives A, B and C the numbers 2025-0001,
    // 2025-0002 and 2025-0003.
    void SetUp() override {
        BankTest::SetUp();
        add_relation("R1", "ACME", "NL00TEST0123456789");
        add_relation("R2", "Other");
        a_ = invoice("R1", "100.00");
        b_ = invoice("R2", "100.00");
        c_ = invoice("R1", "50.00");
        // The draft has the same relation and total as A, so it would show up as a candidate if
        // drafts were not left out.
        d_ = invoice("R1", "100.00", false);
        // created_at is kept to the second: newest created first needs distinct times.
        server_->exec(
            "UPDATE invoices SET created_at = CASE id WHEN ?2 THEN '2025-01-01 10:00:01' WHEN ?3 THEN "
            "'2025-01-01 10:00:02' ELSE '2025-01-01 10:00:03' END WHERE company_id = ?1",
            {company_, a_, b_});
        // E1 agrees with A in number, amount, IBAN and name; E2 is two cents off; E3 repeats E1's
        // text as a debit. L50 and L71 together make the 121.00 of B. The dates fall from E1 to
        // L71, so the newest-first list has them in this order.
        imported(camt_document(
            camt_entry("E1", "121.00", "2024-03-05", "Factuur 2025-0001", "CRDT", "Acme Trading B.V.",
                       "NL00 TEST 0123 4567 89") +
            camt_entry("E2", "121.02", "2024-03-04", "betaling", "CRDT", "ACME Trading", "NL00TEST0123456789") +
            camt_entry("E3", "121.00", "2024-03-03", "Factuur 2025-0001", "DBIT") +
            camt_entry("L50", "50.00", "2024-03-02", "deel") + camt_entry("L71", "71.00", "2024-03-01", "rest")));
    }
    std::string a_, b_, c_, d_;
};

// Writes each candidate as number:score:reasons and keeps the order of candidates and reasons, so
// a change in ranking fails too. No candidates give an empty text.
std::string summary(const nlohmann::json& candidates) {
    std::vector<std::string> parts;
    for (const auto& c : candidates)
        parts.push_back(fmt::format("{}:{}:{}", c.at("number").get<std::string>(), c.at("score").get<int>(),
                                    fmt::join(c.at("reasons").get<std::vector<std::string>>(), ",")));
    return fmt::format("{}", fmt::join(parts, " "));
}

TEST_F(BankMatchTest, EntriesComeWithTheirScoredCandidates) {
    const auto items = entries();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].at("booked_on"), "2024-03-05");
    EXPECT_EQ(items[4].at("booked_on"), "2024-03-01");
    // The id is made by the server and the candidates have their own expectations below, so both
    // are taken out before the rest is compared.
    nlohmann::json first = items[0];
    first.erase("candidates");
    first.erase("id");
    EXPECT_EQ(first.dump(),
              R"({"amount":"121.00","booked_on":"2024-03-05","counterparty_iban":"NL00 TEST 0123 4567 89",)"
              R"("counterparty_name":"Acme Trading B.V.","currency":"EUR","description":"Factuur 2025-0001",)"
              R"("matched_invoice_id":null,"status":"unmatched","structured_ref":null})");
    // The IBAN matches although the bank line writes it with spaces, and the name matches although
    // the relation is called just "ACME".
    EXPECT_EQ(items[0].at("candidates").at(0).dump(),
              fmt::format(R"({{"invoice_id":"{}","number":"2025-0001","reasons":["invoice_number","amount_exact",)"
                          R"("iban","name"],"score":100}})",
                          a_));
    // A number counts 60, an exact amount 30, and IBAN and name together 30. For A that makes 120,
    // held at 100. The other two tie at 30, and C comes before B because it was created later.
    EXPECT_EQ(summary(items[0].at("candidates")),
              "2025-0001:100:invoice_number,amount_exact,iban,name 2025-0003:30:iban,name 2025-0002:30:amount_exact");
    // A close amount adds 18 to the 30 for IBAN and name. B is just as close in amount, but 18
    // points alone do not get it listed.
    EXPECT_EQ(summary(items[1].at("candidates")), "2025-0001:48:amount_close,iban,name 2025-0003:30:iban,name");
    EXPECT_EQ(summary(items[2].at("candidates")), "");  // a debit
}

TEST_F(BankMatchTest, StatusFilterAndOpenInvoices) {
    // A status given without a value lists the lines of every status. The names are matched
    // exactly, so "Unmatched" finds nothing, and an unknown status is no error.
    EXPECT_EQ(entries("&status=").size(), 5u);
    EXPECT_EQ(entries("&status=booked").size(), 0u);
    EXPECT_EQ(entries("&status=Unmatched").size(), 0u);
    // A status given twice is refused.
    EXPECT_EQ(server_->get(at("bankimport/entries", "&status=a&status=b")).status, 400);

    auto open = server_->get(at("bankimport/open-invoices"));
    ASSERT_EQ(open.status, 200);
    // The oldest invoice comes first here, unlike the candidates, and the draft is missing.
    EXPECT_EQ(open.body, fmt::format(R"({{"items":[{{"invoice_id":"{}","number":"2025-0001","outstanding":"121.00",)"
                                     R"("relation_name":"ACME"}},{{"invoice_id":"{}","number":"2025-0002",)"
                                     R"("outstanding":"121.00","relation_name":"Other"}},{{"invoice_id":"{}",)"
                                     R"("number":"2025-0003","outstanding":"60.50","relation_name":"ACME"}}]}})",
                                     a_, b_, c_));
    // 121.00 less 21.00 leaves 100.00, so the list shows what is still open and not the total.
    EXPECT_EQ(post("invoices/" + a_ + "/payments", R"({"amount":"21.00"})").status, 200);
    // An invoice whose relation is gone stays in the list, with a null name.
    server_->exec("DELETE FROM relations WHERE company_id = ?1 AND id = 'R2'", {company_});
    const auto after = server_->get(at("bankimport/open-invoices")).json().at("items");
    EXPECT_EQ(after.at(0).at("outstanding"), "100.00");
    EXPECT_TRUE(after.at(1).at("relation_name").is_null());
}

// Each amount of a stored line reads, but their product leaves the decimal
// range: the lists fail with the document's key rather than leave the invoice out.
TEST_F(BankMatchTest, AnOpenTotalThatCannotBeComputedFailsBothLists) {
    // Sixteen nines times thirteen nines is close to 10^29. The values are written straight into
    // the table. The entry list fails along with the other because it scores its lines against the
    // open amounts.
    server_->exec(
        "UPDATE invoice_lines SET quantity = '9999999999999999', unit_price = '9999999999999' "
        "WHERE company_id = ?1 AND invoice_id = ?2",
        {company_, c_});
    for (const std::string path : {"bankimport/entries", "bankimport/open-invoices"}) {
        auto res = server_->get(at(path));
        EXPECT_EQ(res.status, 400) << path << " " << res.body;
        EXPECT_EQ(res.body, error("error.invoice.invalid_price")) << path;
    }
}

TEST_F(BankMatchTest, ConfirmBooksOncePaysTheInvoiceAndAnnouncesItOnce) {
    // The receiver has to be running and set as webhook_url before the first confirm, or the first
    // event would be lost.
    WebhookReceiver receiver({204});
    set_setting("webhook_url", receiver.url("/hook"));
    const auto e1 = entry_id("E1");
    auto res = confirm(e1, a_);
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.body, fmt::format(R"({{"invoice_id":"{}","invoice_status":"paid","open":"0.00","paid":"121.00",)"
                                    R"("status":"booked"}})",
                                    a_));
    // Amount and date of the payment come from the bank line, not from the invoice or the day of
    // confirming. The reference is "bankimport" because the line has no structured reference.
    EXPECT_EQ(scalar("SELECT group_concat(amount || '|' || paid_on || '|' || method || '|' || reference) FROM payments "
                     "WHERE company_id = ?1 AND invoice_id = ?2",
                     a_),
              "121.00|2024-03-05|bank|bankimport");
    EXPECT_EQ(
        scalar("SELECT status || '|' || matched_invoice_id FROM bank_entries WHERE company_id = ?1 AND id = ?2", e1),
        "booked|" + a_);
    EXPECT_EQ(scalar("SELECT status FROM invoices WHERE company_id = ?1 AND id = ?2", a_), "paid");

    // A booked line can be neither confirmed again nor ignored.
    EXPECT_EQ(confirm(e1, a_).body, error("error.bankimport.already_booked"));
    EXPECT_EQ(ignore(e1).body, error("error.bankimport.already_booked"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM payments WHERE company_id = ?1 AND invoice_id = ?2", a_), "1");
    // A booked line stays visible under its status but is no longer offered any invoices.
    EXPECT_EQ(entries("&status=booked").at(0).at("candidates").size(), 0u);

    // Part payments: the event comes with the one that reaches the total.
    EXPECT_EQ(confirm(entry_id("L50"), b_).body,
              fmt::format(R"({{"invoice_id":"{}","invoice_status":"partially_paid","open":"71.00","paid":"50.00",)"
                          R"("status":"booked"}})",
                          b_));
    // 50.00 and 71.00 make exactly 121.00, so this second payment changes the status to paid.
    EXPECT_EQ(confirm(entry_id("L71"), b_).json().at("invoice_status"), "paid");

    // Three confirms succeeded, but only two invoices became paid; the part payment of 50.00 sends
    // nothing. The first event belongs to A and the second to B, in the order they were paid.
    const auto events = receiver.wait_for(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(events[0].body).at("id"), a_);
    EXPECT_EQ(nlohmann::json::parse(events[1].body).at("id"), b_);
    for (const auto& e : events) EXPECT_EQ(nlohmann::json::parse(e.body).at("event"), "invoice.paid");
}

TEST_F(BankMatchTest, ConfirmRefusalsWriteNothing) {
    struct Case {
        std::string what;
        std::string entry;
        std::string invoice_id;
        int status;
        std::string key;
    };
    // Each row has one thing wrong and is otherwise bookable, so its key points to a single cause.
    // The ids are looked up while the list is built, before any request is sent.
    const std::vector<Case> cases = {
        {"a debit", entry_id("E3"), a_, 400, "error.bankimport.not_credit"},
        {"no such line", "nope", a_, 404, "error.not_found"},
        {"no such invoice", entry_id("E1"), "nope", 404, "error.not_found"},
        {"a draft", entry_id("E1"), d_, 400, "error.payment.not_finalized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto res = confirm(c.entry, c.invoice_id);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, error(c.key));
    }
    // Without company_id the line is looked up in company default.
    auto elsewhere = server_->post_json("/api/v1/bankimport/entries/" + entry_id("E1") + "/confirm",
                                        fmt::format(R"({{"invoice_id":"{}"}})", a_));
    // The line exists, but in the test's company, so it is reported as not found.
    EXPECT_EQ(elsewhere.status, 404);
    // Covers all the refusals above at once: no payment was written and all five lines are still
    // unmatched.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM payments WHERE company_id = ?1"), "0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM bank_entries WHERE company_id = ?1 AND status = 'unmatched'"), "5");
}

TEST_F(BankMatchTest, ReplyCarriesTheStatusThatWasStored) {
    // A total of zero never becomes paid: the payment makes it partially paid.
    const auto nothing_due = invoice("R1", "0.00");
    auto res = confirm(entry_id("L50"), nothing_due);
    // More may be paid than is due: 0.00 less 50.00 leaves an open amount of -50.00. The reply
    // must agree with the status read from the table below.
    EXPECT_EQ(res.body, fmt::format(R"({{"invoice_id":"{}","invoice_status":"partially_paid","open":"-50.00",)"
                                    R"("paid":"50.00","status":"booked"}})",
                                    nothing_due));
    EXPECT_EQ(scalar("SELECT status FROM invoices WHERE company_id = ?1 AND id = ?2", nothing_due), "partially_paid");
}

// Eight threads confirm the same line, half of them for A and half for B. Guarding each invoice by
// itself would not be enough; the line must be claimed once across both.
TEST_F(BankMatchTest, ConcurrentConfirmsOfOneLineBookOnePayment) {
    const auto e1 = entry_id("E1");
    std::vector<int> statuses(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of `statuses`, and the vector does not grow, so no
    // lock is needed. The index is captured by value because the loop goes on changing it.
    for (std::size_t i = 0; i < statuses.size(); ++i)
        threads.emplace_back([&, i] { statuses[i] = confirm(e1, i % 2 ? a_ : b_).status; });
    // The results may be read only after every thread has ended.
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM payments WHERE company_id = ?1"), "1");
}

TEST_F(BankMatchTest, IgnoredLinesCanStillBeConfirmed) {
    // Ignoring a line that does not exist gives the same answer as ignoring a real one, whereas
    // confirming it gives 404.
    EXPECT_EQ(ignore("nope").body, R"({"status":"ignored"})");
    const auto l50 = entry_id("L50");
    EXPECT_EQ(ignore(l50).body, R"({"status":"ignored"})");
    EXPECT_EQ(
        scalar("SELECT status || quote(matched_invoice_id) FROM bank_entries WHERE company_id = ?1 AND id = ?2", l50),
        "ignoredNULL");
    EXPECT_EQ(entries("&status=ignored").size(), 1u);
    // Set directly in the table, since the bank files here carry no structured reference. A
    // reference with content is passed on to the payment with its spaces; the blank one further
    // down counts as none, and "bankimport" takes its place.
    server_->exec("UPDATE bank_entries SET structured_ref = '  X-1  ' WHERE company_id = ?1 AND id = ?2",
                  {company_, l50});
    EXPECT_EQ(confirm(l50, c_).status, 200);
    server_->exec("UPDATE bank_entries SET structured_ref = '   ' WHERE company_id = ?1 AND bank_ref = 'L71'",
                  {company_});
    // 50.00 and 71.00 are booked on 60.50, so the open amount ends at -60.50. Too large a payment
    // does not stop the booking.
    EXPECT_EQ(confirm(entry_id("L71"), c_).json().at("open"), "-60.50");
    EXPECT_EQ(scalar("SELECT group_concat(quote(reference), ';') FROM (SELECT * FROM payments WHERE company_id = ?1 "
                     "ORDER BY rowid)"),
              "'  X-1  ';'bankimport'");
}

// A line that would bring its invoice's total paid to 10^15 is not booked and
// keeps its status; a cent less is booked.
TEST_F(BankTest, ALineThatBringsThePaidTotalToTheLimitIsNotBooked) {
    add_relation("R1", "Acme");
    // On top of an earlier 500000000000000.00, B1 brings the total to 999999999999999.99, one cent
    // under 10^15, and B2 to exactly 10^15.
    imported(camt_document(camt_entry("B1", "499999999999999.99", "2024-03-05", "x") +
                           camt_entry("B2", "500000000000000.00", "2024-03-05", "y")));
    // Each line gets an invoice of its own, because the limit concerns the total paid on one
    // invoice.
    for (const auto& [ref, booked] : std::vector<std::pair<std::string, bool>>{{"B1", true}, {"B2", false}}) {
        SCOPED_TRACE(ref);
        const auto id = invoice("R1", "10.00");
        // Far more than the 12.10 due, so the invoice is already overpaid when the line is
        // confirmed; only the limit may decide the outcome.
        ASSERT_EQ(post("invoices/" + id + "/payments", R"({"amount":"500000000000000.00"})").status, 200);
        const auto status_before = scalar("SELECT status FROM bank_entries WHERE company_id = ?1 AND bank_ref = ?2", ref);
        const auto res = confirm(entry_id(ref), id);
        EXPECT_EQ(res.status, booked ? 200 : 400) << res.body;
        // Reading the payments in the order they were stored shows that the earlier one is still
        // there and whether a second was added.
        EXPECT_EQ(server_->scalar("SELECT group_concat(amount, ';') FROM (SELECT amount FROM payments "
                                  "WHERE company_id = ?1 AND invoice_id = ?2 ORDER BY rowid)",
                                  {company_, id}),
                  booked ? "500000000000000.00;499999999999999.99" : "500000000000000.00");
        // The line and the payment must go together: a refused payment may not leave the line
        // marked as booked.
        EXPECT_EQ(scalar("SELECT status FROM bank_entries WHERE company_id = ?1 AND bank_ref = ?2", ref),
                  booked ? "booked" : status_before);
        if (!booked) {
            EXPECT_EQ(res.body, error("error.payment.invalid_amount"));
        }
    }
}

// Stored lines written straight into the table, so that their texts, amounts and
// import times can be what no statement file gives: quotes, control characters,
// non-ASCII, a scientific amount, ties in booking date and import time.
class BankListBytesTest : public BankTest {
protected:
    // Builds names, amounts and times that test both the JSON escaping and the sorting. The
    // expected texts in listed_entries depend on these exact values and on the order in which the
    // rows are added.
    void SetUp() override {
        BankTest::SetUp();
        add_relation("R1", "ACME \"Quotes\" B.V.", "NL00TEST0123456789");
        add_relation("R2", "Caf\xC3\xA9 \xC3\x9Cn\xC3\xAF\x01");
        a_ = invoice("R1", "100.00");
        b_ = invoice("R2", "100.00");  // same creation time as A: the later stored comes first
        c_ = invoice("R1", "33.33");
        invoice("R2", "5.00", false);  // a draft is never open
        // A and B share a second and C is one second later. Where scores are equal, as for e7, B
        // then comes before A because it was stored later.
        server_->exec(
            "UPDATE invoices SET created_at = CASE id WHEN ?4 THEN '2025-01-01 10:00:02' ELSE '2025-01-01 10:00:01' "
            "END WHERE company_id = ?1 AND id IN (?2, ?3, ?4)",
            {company_, a_, b_, c_});
        // 33.33 with 21% VAT is 40.33, so 0.33 paid leaves 40.00. The entry e3 of 40.00 matches
        // that open amount exactly and not the total.
        EXPECT_EQ(post("invoices/" + c_ + "/payments", R"({"amount":"0.33"})").status, 200);
        // The statement that add_entry names in each row.
        server_->exec("INSERT INTO bank_statements (company_id, id) VALUES (?1, 'S1')", {company_});
        add_entry("e1", "2024-03-05", "2024-04-01 08:00:00", "121.00", "Acme \"Trading\"", "NL00 TEST 0123 4567 89",
                  "Factuur 2025-0001\t\"spoed\"\n", "", "unmatched", "");
        // 1.2102E2 is 121.02; the list writes the amount as it is stored. The invoice number
        // stands only in the structured reference, which shows that this field is searched too.
        // Its later import time puts it before e1.
        add_entry("e2", "2024-03-05", "2024-04-01 09:00:00", "1.2102E2", "", "", "betaling \xC3\xBC \xE2\x82\xAC\x01\\",
                  "RF18 2025-0003", "unmatched", "");
        add_entry("e3", "2024-03-04", "2024-04-01 08:00:00", "40.00", "Caf\xC3\xA9 \xC3\x9Cn\xC3\xAF", "", "deel", "",
                  "unmatched", "");
        // Its text and amount fit C but it is booked on A: the list shows the stored match and
        // offers no candidates.
        add_entry("e4", "2024-03-04", "2024-04-01 08:00:00", "60.50", "ACME", "", "Factuur 2025-0003", "", "booked",
                  a_);
        // A negative amount gets no candidates, although the description names an open invoice.
        add_entry("e5", "2024-03-03", "2024-04-01 08:00:00", "-12.50", "", "", "Factuur 2025-0002", "", "unmatched",
                  "");
        // An amount that does not read as a number does not break the list; the line appears as
        // stored, without candidates.
        add_entry("e6", "2024-03-02", "2024-04-01 08:00:00", "abc", "", "", "2025-0001", "", "ignored", "");
        // The extra zero makes no difference to the match: amounts are compared as numbers, so
        // 121.000 equals the 121.00 of A and of B.
        add_entry("e7", "2024-03-01", "2024-04-01 08:00:00", "121.000", "", "", "", "", "unmatched", "");
    }

    // Empty texts are stored as null, except the description.
    void add_entry(const std::string& id, const std::string& booked_on, const std::string& created_at,
                   const std::string& amount, const std::string& name, const std::string& iban,
                   const std::string& description, const std::string& ref, const std::string& status,
                   const std::string& matched) {
        // The id serves as the bank reference too, since ?2 is used twice. created_at is given
        // explicitly because the list sorts by it within a booking date.
        server_->exec(
            "INSERT INTO bank_entries (company_id, id, statement_id, bank_ref, booked_on, amount, counterparty_name, "
            "counterparty_iban, description, structured_ref, status, matched_invoice_id, created_at) VALUES (?1, ?2, "
            "'S1', ?2, ?3, ?4, NULLIF(?5, ''), NULLIF(?6, ''), ?7, NULLIF(?8, ''), ?9, NULLIF(?10, ''), ?11)",
            {company_, id, booked_on, amount, name, iban, description, ref, status, matched, created_at});
    }
    std::string a_, b_, c_;
};

// Each entry as the list writes it, by entry id; <A>, <B>, <C> stand for the invoices' ids.
const std::map<std::string, std::string> listed_entries = {
    {"e2", R"({"amount":"1.2102E2","booked_on":"2024-03-05","candidates":[{"invoice_id":"<C>",)"
           R"("number":"2025-0003","reasons":["invoice_number"],"score":60}],"counterparty_iban":null,)"
           R"("counterparty_name":null,"currency":"EUR","description":"betaling ü €\u0001\\","id":"e2",)"
           R"("matched_invoice_id":null,"status":"unmatched","structured_ref":"RF18 2025-0003"})"},
    {"e1", R"({"amount":"121.00","booked_on":"2024-03-05","candidates":[{"invoice_id":"<A>","number":"2025-0001",)"
           R"("reasons":["invoice_number","amount_exact","iban"],"score":100},{"invoice_id":"<B>",)"
           R"("number":"2025-0002","reasons":["amount_exact"],"score":30}],)"
           R"("counterparty_iban":"NL00 TEST 0123 4567 89","counterparty_name":"Acme \"Trading\"",)"
           R"("currency":"EUR","description":"Factuur 2025-0001\t\"spoed\"\n","id":"e1","matched_invoice_id":null,)"
           R"("status":"unmatched","structured_ref":null})"},
    {"e4", R"({"amount":"60.50","booked_on":"2024-03-04","candidates":[],"counterparty_iban":null,)"
           R"("counterparty_name":"ACME","currency":"EUR","description":"Factuur 2025-0003","id":"e4",)"
           R"("matched_invoice_id":"<A>","status":"booked","structured_ref":null})"},
    {"e3", R"({"amount":"40.00","booked_on":"2024-03-04","candidates":[{"invoice_id":"<C>","number":"2025-0003",)"
           R"("reasons":["amount_exact"],"score":30}],"counterparty_iban":null,"counterparty_name":"Café Ünï",)"
           R"("currency":"EUR","description":"deel","id":"e3","matched_invoice_id":null,"status":"unmatched",)"
           R"("structured_ref":null})"},
    {"e5", R"({"amount":"-12.50","booked_on":"2024-03-03","candidates":[],"counterparty_iban":null,)"
           R"("counterparty_name":null,"currency":"EUR","description":"Factuur 2025-0002","id":"e5",)"
           R"("matched_invoice_id":null,"status":"unmatched","structured_ref":null})"},
    {"e6", R"({"amount":"abc","booked_on":"2024-03-02","candidates":[],"counterparty_iban":null,)"
           R"("counterparty_name":null,"currency":"EUR","description":"2025-0001","id":"e6",)"
           R"("matched_invoice_id":null,"status":"ignored","structured_ref":null})"},
    {"e7", R"({"amount":"121.000","booked_on":"2024-03-01","candidates":[{"invoice_id":"<B>","number":"2025-0002",)"
           R"("reasons":["amount_exact"],"score":30},{"invoice_id":"<A>","number":"2025-0001",)"
           R"("reasons":["amount_exact"],"score":30}],"counterparty_iban":null,"counterparty_name":null,)"
           R"("currency":"EUR","description":"","id":"e7","matched_invoice_id":null,"status":"unmatched",)"
           R"("structured_ref":null})"},
};

TEST_F(BankListBytesTest, EntryListAndOpenInvoicesByteForByte) {
    auto with_ids = [&](std::string text) {
        // Each mark is 3 characters long, which is the 3 in replace. The search starts again from
        // the beginning after each replacement, so an id may not contain its own mark, or the loop
        // would not end.
        for (const auto& [mark, id] : {std::pair{"<A>", a_}, std::pair{"<B>", b_}, std::pair{"<C>", c_}})
            for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.replace(at, 3, id);
        return text;
    };
    // Puts together the complete reply from the entries named, in that order. An id missing from
    // listed_entries makes at() throw.
    auto items = [&](const std::vector<std::string>& ids) {
        std::vector<std::string> texts;
        for (const auto& id : ids) texts.push_back(listed_entries.at(id));
        return with_ids(fmt::format(R"({{"items":[{}]}})", fmt::join(texts, ",")));
    };
    // Newest booking date first, the latest import first within a date (e2 before e1).
    const struct {
        std::string query;
        std::vector<std::string> listed;
    } cases[] = {
        {"&status=", {"e2", "e1", "e4", "e3", "e5", "e6", "e7"}},
        {"", {"e2", "e1", "e3", "e5", "e7"}},
        {"&status=ignored", {"e6"}},
    };
    // Without a status the list holds the unmatched lines only, so the ignored e6 and the booked
    // e4 are missing; with a status but no value it holds all seven. e4 and e3 share both date and
    // import time, and the one stored later comes first.
    for (const auto& c : cases) {
        auto res = server_->get(at("bankimport/entries", c.query));
        ASSERT_EQ(res.status, 200) << c.query;
        EXPECT_EQ(res.body, items(c.listed)) << c.query;
    }

    auto open = server_->get(at("bankimport/open-invoices"));
    ASSERT_EQ(open.status, 200);
    EXPECT_EQ(open.body,
              with_ids(R"({"items":[{"invoice_id":"<A>","number":"2025-0001","outstanding":"121.00",)"
                       R"("relation_name":"ACME \"Quotes\" B.V."},{"invoice_id":"<B>","number":"2025-0002",)"
                       R"("outstanding":"121.00","relation_name":"Café Ünï\u0001"},{"invoice_id":"<C>",)"
                       R"("number":"2025-0003","outstanding":"40.00","relation_name":"ACME \"Quotes\" B.V."}]})"));
}

// Starts with one finalized invoice of 121.00 on which 21.00 is paid, so 100.00 is open and a
// refusal cannot come from the state of the invoice.
class PaymentLinkTest : public BankTest {
protected:
    void SetUp() override {
        BankTest::SetUp();
        add_relation("R1", "ACME");
        id_ = invoice("R1", "100.00");
        EXPECT_EQ(post("invoices/" + id_ + "/payments", R"({"amount":"21.00"})").status, 200);
    }
    // Sends an empty JSON object; provider and keys come from the settings, not from the request.
    HttpResult link(const std::string& id) { return post("invoices/" + id + "/payment-link"); }
    std::string id_;
};

TEST_F(PaymentLinkTest, ProviderChoiceAndItsKeys) {
    // Every provider call goes to a local receiver if it went anywhere: none may.
    WebhookReceiver provider_fake({200});
    set_setting("payment_return_url", provider_fake.url("/return"));
    struct Case {
        std::string provider;
        std::string mollie_key;
        std::string stripe_key;
        std::string key;
    };
    // "unsupported" is the answer once a known provider has its own key; the other rows end in
    // "not_configured". The name must match exactly, case and spaces included, a key of blanks
    // counts as missing, and an unknown provider is not helped by having keys.
    const std::vector<Case> cases = {
        {"none", "", "", "error.pay.not_configured"},
        {"mollie", "", "", "error.pay.not_configured"},
        {"mollie", "test_abc", "", "error.pay.unsupported"},
        {" mollie ", "test_abc", "", "error.pay.not_configured"},  // found, but its key is not read
        {"Mollie", "test_abc", "", "error.pay.not_configured"},
        {"stripe", "", "sk_x", "error.pay.unsupported"},
        {"stripe", "", "   ", "error.pay.not_configured"},
        {"paypal", "k", "k", "error.pay.not_configured"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider + "/" + c.mollie_key + "/" + c.stripe_key);
        // All three settings are written in each round, so no key from an earlier row remains.
        set_setting("payment_provider", c.provider);
        set_setting("mollie_api_key", c.mollie_key);
        set_setting("stripe_api_key", c.stripe_key);
        auto res = link(id_);
        EXPECT_EQ(res.status, 400);
        EXPECT_EQ(res.body, error(c.key));
    }
    // Looked at after all the cases, so one request from any of them would show.
    EXPECT_TRUE(provider_fake.received().empty());
}

TEST_F(PaymentLinkTest, OnlyAnOpenFinalizedInvoiceGetsALink) {
    // A provider with a key is set up first, so the refusals below come from the invoice and not
    // from a missing configuration.
    set_setting("payment_provider", "mollie");
    set_setting("mollie_api_key", "test_abc");
    const auto draft = invoice("R1", "10.00", false);
    // A finalized quote is still refused as not finalized, because it is no invoice.
    const auto quote = invoice("R1", "10.00", true, "quote");
    const auto paid = invoice("R1", "10.00");
    EXPECT_EQ(post("invoices/" + paid + "/mark-paid").status, 200);
    EXPECT_EQ(link(draft).body, error("error.payment.not_finalized"));
    EXPECT_EQ(link(quote).body, error("error.payment.not_finalized"));
    EXPECT_EQ(link(paid).body, error("error.pay.nothing_open"));
    EXPECT_EQ(link("nope").status, 404);
    EXPECT_EQ(server_->post_json("/api/v1/invoices/" + id_ + "/payment-link", "").status, 404);  // company default
    EXPECT_EQ(server_->get(at("invoices/" + id_ + "/payment-link")).status, 405);
    // The two payments are the 21.00 from SetUp and the one made by mark-paid, so asking for a
    // link wrote none.
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM payments WHERE company_id = ?1", {company_}), "2");
}

TEST_F(BankTest, EveryPublicStatementFileImportsAndReimportsAsSkipped) {
    QV_NEEDS_OUTSIDE(outside_files_dir(), "the public bank statements");
    // Counts the files, and also makes each company id unique.
    std::size_t files = 0;
    for (const auto& format : {"mt940", "camt053"}) {
        for (const auto& path : bank::testing::statement_files(format)) {
            SCOPED_TRACE(path.string());
            ++files;
            const auto content = bank::testing::read_file(path);
            // A company per file: the CAMT samples share entry references.
            const auto company = nlohmann::json{{"company_id", company_ + "-" + std::to_string(files)}}.dump();
            // The company in the third-last line's JSON replaces the default one inside import().
            auto first = import(content, company);
            const auto name = path.filename().string();
            // Two of the files cannot be imported. They must fail with the right key, and they are
            // left out of the second import.
            if (name == "camt053.v2.wrong.xml") {
                EXPECT_EQ(first.body, error("error.bankimport.malformed"));
                continue;
            }
            if (name == "special-cases-february_30.sta") {
                EXPECT_EQ(first.body, error("error.bankimport.empty"));
                continue;
            }
            ASSERT_EQ(first.status, 200) << first.body;
            // A first import may skip lines as well, when a file repeats a reference, so the
            // number of lines is the sum of both counts. The second import must skip exactly that
            // many.
            const int lines = first.json().at("imported").get<int>() + first.json().at("skipped").get<int>();
            EXPECT_GT(first.json().at("imported").get<int>(), 0);
            auto again = import(content, company);
            ASSERT_EQ(again.status, 200);
            EXPECT_EQ(again.json().at("imported"), 0);
            EXPECT_EQ(again.json().at("skipped"), lines);
        }
    }
    // Without this count the test would pass on an empty directory, because the loops would have
    // nothing to do.
    EXPECT_EQ(files, 24u);
}

}  // namespace
}  // namespace quorvane::testing
