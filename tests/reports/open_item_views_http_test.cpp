// The views of what is still open (open items, dunning's overdue list, the
// bank's open invoices and the suggestions of its entry list) read only the
// invoices that can still be open. Whatever the payments, statuses, totals and
// stored dates, each lists exactly the invoices its amounts rule lists: paid in
// full through the API and changed by hand afterwards, marked paid by hand
// without the payments, overpaid, of zero total, with dates that do not read.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/company_fixture.hpp"
#include "support/sample_values.hpp"

namespace quorvane::testing {
namespace {

using Ids = std::set<std::string>;

std::string one_line(const std::string& price) {
    return fmt::format(R"([{{"line_nr":1,"description":"Werk","quantity":"1","unit_price":"{}","vat":"standard"}}])",
                       price);
}

class OpenItemViewsTest : public CompanyTest {
protected:
    void SetUp() override {
        CompanyTest::SetUp();
        server_->exec("INSERT INTO relations (company_id, id, name, iban) VALUES (?1, 'R1', 'Acme', ?2)",
                      {company_, iban});
    }

    // A finalized invoice of the relation, due `due` days from today.
    std::string invoice(const std::string& price = "100.00", int due = -10, bool prices_include_vat = false,
                        const std::string& kind = "invoice") {
        auto made = server_->post_json(
            at("invoices"), fmt::format(R"({{"kind":"{}","relation_id":"R1","issue_date":"{}","due_date":"{}",)"
                                        R"("prices_include_vat":{},"lines":{}}})",
                                        kind, day(-40), day(due), prices_include_vat, one_line(price)));
        EXPECT_EQ(made.status, 200) << made.body;
        const auto id = made.json().at("id").get<std::string>();
        auto finalized = server_->post_json(at("invoices/" + id + "/finalize"), "{}");
        EXPECT_EQ(finalized.status, 200) << finalized.body;
        return id;
    }

    // A payment as the payment route records it.
    void pay(const std::string& id, const std::string& amount) {
        auto paid = server_->post_json(at("invoices/" + id + "/payments"), fmt::format(R"({{"amount":"{}"}})", amount));
        EXPECT_EQ(paid.status, 200) << paid.body;
    }

    // A payment row written by other means than the server's payment path.
    void pay_by_hand(const std::string& id, const std::string& amount) {
        static int n = 0;
        server_->exec("INSERT INTO payments (company_id, id, invoice_id, amount, paid_on) VALUES (?1, ?2, ?3, ?4, ?5)",
                      {company_, fmt::format("hand-{}", ++n), id, amount, day()});
    }

    void set(const std::string& id, const std::string& assignment) {
        server_->exec(fmt::format("UPDATE invoices SET {} WHERE company_id = ?1 AND id = ?2", assignment),
                      {company_, id});
    }

    nlohmann::json view(const std::string& path) {
        auto res = server_->get(at(path));
        EXPECT_EQ(res.status, 200) << path << ": " << res.body;
        return res.status == 200 ? res.json() : nlohmann::json::object({{"items", nlohmann::json::array()}});
    }

    Ids listed(const std::string& path, const std::string& member) {
        Ids ids;
        const auto reply = view(path);
        for (const auto& item : reply["items"]) ids.insert(item.at(member).get<std::string>());
        return ids;
    }

    // What each view lists.
    struct Listed {
        Ids open_items, overdue, open_invoices, suggested;
    };
    Listed listed() {
        Listed out{listed("reports/open-items", "id"),
                   listed("dunning/overdue", "id"),
                   listed("bankimport/open-invoices", "invoice_id"),
                   {}};
        // One unmatched credit from the relation's account: every open invoice of
        // the relation scores for its IBAN and name, and is suggested.
        const auto entries = view("bankimport/entries");
        for (const auto& entry : entries["items"])
            for (const auto& candidate : entry.at("candidates"))
                out.suggested.insert(candidate.at("invoice_id").get<std::string>());
        return out;
    }

    void bank_credit() {
        server_->exec("INSERT INTO bank_statements (company_id, id) VALUES (?1, 'S1')", {company_});
        server_->exec(
            "INSERT INTO bank_entries (company_id, id, statement_id, bank_ref, booked_on, amount, counterparty_name, "
            "counterparty_iban, description) VALUES (?1, 'E1', 'S1', 'REF1', ?2, '3.00', 'Acme', ?3, 'Betaling')",
            {company_, day(), iban});
    }

    static constexpr const char* iban = "NL91ABNA0417164300";
};

TEST_F(OpenItemViewsTest, EachViewListsExactlyTheInvoicesItsAmountsLeaveOpen) {
    // What is done to the invoice once it is finalized, in order.
    enum class Step {
        pay,          // through the payment route
        pay_by_hand,  // a payment row written by other means
        set,          // an assignment to the invoice's row, by hand
        set_lines,    // an assignment to its lines, by hand
    };
    struct Case {
        std::string name;
        std::string price = "100.00";  // one line at the standard rate: 121.00 gross
        int due = -10;                 // days from today
        bool prices_include_vat = false;
        std::string kind = "invoice";
        std::vector<std::pair<Step, std::string>> steps = {};
        bool open = true;     // listed by open items and the bank's lists
        bool overdue = true;  // listed by dunning's overdue list
    };
    const std::vector<Case> cases = {
        {.name = "unpaid"},
        {.name = "part paid", .steps = {{Step::pay, "21.00"}}},
        {.name = "paid in full", .steps = {{Step::pay, "121.00"}}, .open = false, .overdue = false},
        {.name = "overpaid", .steps = {{Step::pay, "150.00"}}, .open = false, .overdue = false},
        {.name = "paid in full, status set back to sent by hand",
         .steps = {{Step::pay, "121.00"}, {Step::set, "status = 'sent'"}},
         .open = false,
         .overdue = false},
        {.name = "marked paid by hand, paid short by hand",
         .steps = {{Step::pay_by_hand, "21"}, {Step::set, "status = 'paid'"}}},
        {.name = "paid in full, then a refund row by hand",
         .steps = {{Step::pay, "121.00"}, {Step::pay_by_hand, "-21.00"}}},
        {.name = "paid in full with VAT in the prices, then the prices made net by hand",
         .price = "121.00",
         .prices_include_vat = true,
         .steps = {{Step::pay, "121.00"}, {Step::set, "prices_include_vat = 0"}}},
        {.name = "paid in full, then its line changed by hand",
         .steps = {{Step::pay, "121.00"}, {Step::set_lines, "quantity = '2'"}}},
        {.name = "credit note, nothing paid", .kind = "credit_note", .open = false, .overdue = false},
        {.name = "quote, nothing paid", .kind = "quote", .open = false, .overdue = false},
        {.name = "zero total", .price = "0.00", .open = false, .overdue = false},
        {.name = "zero total, a negative payment by hand", .price = "0.00", .steps = {{Step::pay_by_hand, "-5"}}},
        {.name = "due date that does not read (1970-01-01), unpaid",
         .due = 10,
         .steps = {{Step::set, "due_date = '31-12-2099'"}}},
        {.name = "due date that does not read, paid in full",
         .steps = {{Step::pay, "121.00"}, {Step::set, "due_date = '31-12-2099'"}},
         .open = false,
         .overdue = false},
        {.name = "issue date that does not read, unpaid", .steps = {{Step::set, "issue_date = '2025-13-45'"}}},
        {.name = "due today", .due = 0, .overdue = false},
    };
    const auto make = [&](const Case& c) {
        const auto id = invoice(c.price, c.due, c.prices_include_vat, c.kind);
        for (const auto& [step, text] : c.steps) {
            if (step == Step::pay) pay(id, text);
            if (step == Step::pay_by_hand) pay_by_hand(id, text);
            if (step == Step::set) set(id, text);
            if (step == Step::set_lines)
                server_->exec(
                    fmt::format("UPDATE invoice_lines SET {} WHERE company_id = ?1 AND invoice_id = ?2", text),
                    {company_, id});
        }
        return id;
    };
    bank_credit();
    Listed expected;
    for (const auto& c : cases) {
        const auto id = make(c);
        SCOPED_TRACE(c.name);
        if (c.open) expected.open_items.insert(id), expected.open_invoices.insert(id), expected.suggested.insert(id);
        if (c.overdue) expected.overdue.insert(id);
        const auto now = listed();
        EXPECT_EQ(now.open_items.contains(id), c.open) << c.name;
        EXPECT_EQ(now.overdue.contains(id), c.overdue) << c.name;
        EXPECT_EQ(now.open_invoices.contains(id), c.open) << c.name;
        EXPECT_EQ(now.suggested.contains(id), c.open) << c.name;
    }
    const auto all = listed();
    EXPECT_EQ(all.open_items, expected.open_items);
    EXPECT_EQ(all.overdue, expected.overdue);
    EXPECT_EQ(all.open_invoices, expected.open_invoices);
    EXPECT_EQ(all.suggested, expected.suggested);
}

// The amounts shown are those of the rule: what the hand-written rows leave open.
TEST_F(OpenItemViewsTest, TheOpenAmountIsWhatAllPaymentsLeave) {
    const auto refunded = invoice();
    pay(refunded, "121.00");
    pay_by_hand(refunded, "-21.00");
    const auto zero = invoice("0.00");
    pay_by_hand(zero, "-5");

    const auto items = view("reports/open-items")["items"];
    ASSERT_EQ(items.size(), 2u);
    for (const auto& item : items) {
        const bool is_refunded = item["id"] == refunded;
        EXPECT_EQ(item["open"], is_refunded ? "21.00" : "5");
        EXPECT_EQ(item["paid"], is_refunded ? "100.00" : "-5");
    }
    EXPECT_EQ(view("reports/open-items")["total_open"], "26.00");
    const auto overdue = view("dunning/overdue")["items"];
    ASSERT_EQ(overdue.size(), 2u);
    EXPECT_EQ(overdue[0]["outstanding"], overdue[0]["id"] == refunded ? "21.00" : "5");
}

// An invoice paid in full whose line no longer reads is computed again, and
// fails each view that computes it, as it always has.
TEST_F(OpenItemViewsTest, APaidInvoiceWhoseLineNoLongerReadsFailsTheViews) {
    const auto id = invoice();
    pay(id, "121.00");
    server_->exec("UPDATE invoice_lines SET quantity = 'x' WHERE company_id = ?1 AND invoice_id = ?2", {company_, id});
    bank_credit();
    for (const auto* path :
         {"reports/open-items", "dunning/overdue", "bankimport/open-invoices", "bankimport/entries"}) {
        auto res = server_->get(at(path));
        EXPECT_EQ(res.status, 400) << path << ": " << res.body;
        EXPECT_EQ(key_of(res), "error.invoice.invalid_quantity") << path;
    }
}

}  // namespace
}  // namespace quorvane::testing
