// The documents that can still be open (the reach `open` of a selection): the
// finalized invoices but for those a settlement found paid in full, as long as
// nothing that their amounts come from has changed since; and the payments of
// the documents a filter picks, read in one query.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "common/try.hpp"
#include "invoicing/document_reads.hpp"
#include "invoicing/service.hpp"
#include "support/log_capture.hpp"
#include "support/temp_database.hpp"

namespace quorvane::invoicing {
namespace {

using testing::TempDatabase;
using Ids = std::vector<std::string>;

const DocumentSelection open_invoices{.reach = {.open = true}};

class OpenDocumentsTest : public ::testing::Test {
protected:
    void SetUp() override { db.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'r1', 'Klant')"); }

    // A finalized invoice (sent) of one line of 100.00 at the standard rate:
    // 121.00 gross.
    void add(const std::string& id, const std::string& kind = "invoice", bool numbered = true) {
        db.exec(
            fmt::format("INSERT INTO invoices (company_id, id, relation_id, issue_date, kind, status, number) "
                        "VALUES ('acme', '{0}', 'r1', '2025-03-01', '{1}', 'sent', {2}); "
                        "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, "
                        "unit_price) VALUES ('acme', '{0}', 1, 'Werk', '1', '100.00')",
                        id, kind, numbered ? "'N-" + id + "'" : "NULL"));
    }

    // A payment recorded as the routes record one, with the paid status written.
    void settle(const std::string& id, const std::string& amount) {
        auto done = db.pool().transaction_sync([&](storage::Connection& c) -> http::ApiResult<void> {
            QV_TRY(const auto invoice, get_invoice(c, "acme", id));
            const auto payment =
                PaymentToRecord::of_amount(Decimal::parse(amount).value(), "2025-03-02", "bank", std::nullopt).value();
            QV_CHECK(settle_payment(c, "acme", *invoice, payment));
            return {};
        });
        ASSERT_TRUE(done) << http::debug_text(done.error());
    }

    Ids picked(const DocumentSelection& filter = open_invoices) {
        Ids out;
        const DocumentSink sink{.take = [&](records::Invoice&& invoice) { out.push_back(invoice.id); }};
        auto done = db.pool().run_sync(
            [&](storage::Connection& conn) { return for_each_document(conn, "acme", filter, sink); });
        if (!done) return {"error: " + done.error().message};
        return out;
    }

    TempDatabase db;
};

TEST_F(OpenDocumentsTest, OnlyInvoicesFoundPaidInFullAndUnchangedSincePassUnread) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        bool picked;
    };
    const auto paid_then = [this](std::string sql) {
        return [this, sql] {
            settle("x", "121.00");
            db.exec(sql);
        };
    };
    const std::vector<Case> cases = {
        {"nothing paid", [] {}, true},
        {"paid in full", [this] { settle("x", "121.00"); }, false},
        {"paid in two parts", [this] { settle("x", "21.00"), settle("x", "100.00"); }, false},
        {"overpaid", [this] { settle("x", "150.00"); }, false},
        {"part paid", [this] { settle("x", "21.00"); }, true},
        {"paid, then a payment's amount changed", paid_then("UPDATE payments SET amount = '1'"), true},
        {"paid, then a refund written as a row",
         paid_then("INSERT INTO payments (company_id, id, invoice_id, amount, paid_on) "
                   "VALUES ('acme', 'p-back', 'x', '-10', '2025-03-03')"),
         true},
        {"paid, then its payment removed", paid_then("DELETE FROM payments"), true},
        {"paid, then a line changed", paid_then("UPDATE invoice_lines SET quantity = '2'"), true},
        {"paid, then a line that does not read", paid_then("UPDATE invoice_lines SET quantity = 'x'"), true},
        {"paid, then a line added",
         paid_then("INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, unit_price) "
                   "VALUES ('acme', 'x', 2, 'Meer', '1', '5')"),
         true},
        {"paid, then a line removed", paid_then("DELETE FROM invoice_lines"), true},
        {"paid, then its prices include VAT", paid_then("UPDATE invoices SET prices_include_vat = 1"), true},
        {"paid, then its status set back by hand", paid_then("UPDATE invoices SET status = 'sent'"), false},
        {"marked paid by hand without payments", [this] { db.exec("UPDATE invoices SET status = 'paid'"); }, true},
        {"paid by rows written by hand",
         [this] {
             db.exec(
                 "INSERT INTO payments (company_id, id, invoice_id, amount, paid_on) "
                 "VALUES ('acme', 'p-hand', 'x', '121.00', '2025-03-03'); "
                 "UPDATE invoices SET status = 'paid'");
         },
         true},
    };
    for (const auto& c : cases) {
        db.exec("DELETE FROM payments; DELETE FROM invoice_lines; DELETE FROM invoices");
        add("x");
        c.arrange();
        EXPECT_EQ(picked(), c.picked ? Ids{"x"} : Ids{}) << c.name;
    }
}

TEST_F(OpenDocumentsTest, DraftsQuotesOrdersAndCreditNotesAreNeverAmongThem) {
    add("draft", "invoice", false);
    add("quote", "quote");
    add("order", "order");
    add("credit", "credit_note");
    add("open");
    EXPECT_EQ(picked(), Ids{"open"});
    // Other filters are as they were: the settled invoices among them.
    settle("open", "121.00");
    EXPECT_EQ(picked({.kind = records::DocKind::invoice, .numbered_only = true}), Ids{"open"});
    EXPECT_EQ(picked(), Ids{});
}

// Payments written before the mark was kept (or as rows by other means) are
// found at start-up: the invoices they pay in full are marked, no other.
TEST_F(OpenDocumentsTest, StartUpMarksTheInvoicesPaidInFullThatLackTheMark) {
    const auto pay_by_hand = [&](const std::string& id, const std::string& amount) {
        db.exec(
            fmt::format("INSERT INTO payments (company_id, id, invoice_id, amount, paid_on) "
                        "VALUES ('acme', 'p-{0}', '{0}', '{1}', '2025-03-03')",
                        id, amount));
    };
    add("full");
    pay_by_hand("full", "121.00");
    add("over");
    pay_by_hand("over", "1.21e2");
    add("short");
    pay_by_hand("short", "120.99");
    add("spoilt");
    pay_by_hand("spoilt", "500");
    db.exec("UPDATE invoice_lines SET unit_price = 'x' WHERE invoice_id = 'spoilt'");
    add("unpaid");
    add("other");
    db.exec(
        "UPDATE invoices SET company_id = 'beta' WHERE id = 'other'; "
        "UPDATE invoice_lines SET company_id = 'beta' WHERE invoice_id = 'other'; "
        "INSERT INTO payments (company_id, id, invoice_id, amount, paid_on) "
        "VALUES ('beta', 'p-other', 'other', '121', '2025-03-03')");

    const auto mark = [&] {
        return db.pool().transaction_sync([](storage::Connection& conn) { return mark_settled_documents(conn); });
    };
    auto marked = mark();
    ASSERT_TRUE(marked) << marked.error().message;
    EXPECT_EQ(*marked, 3u);  // full and over; other in its own company
    std::vector<std::string> left = picked();
    std::ranges::sort(left);
    EXPECT_EQ(left, (Ids{"short", "spoilt", "unpaid"}));
    EXPECT_EQ(db.scalar("SELECT settled FROM invoices WHERE id = 'other'"), "1");
    marked = mark();
    ASSERT_TRUE(marked) << marked.error().message;
    EXPECT_EQ(*marked, 0u);
}

TEST_F(OpenDocumentsTest, PaymentsAreReadForThePickedDocumentsAlone) {
    add("paid");
    add("part");
    add("none");
    settle("paid", "121.00");
    settle("part", "20.5");
    settle("part", "0.50");
    auto sums =
        db.pool().run_sync([&](storage::Connection& conn) { return paid_by_document(conn, "acme", open_invoices); });
    ASSERT_TRUE(sums) << sums.error().message;
    ASSERT_EQ(sums->size(), 1u);
    ASSERT_NE(sums->find("part"), nullptr);
    EXPECT_EQ(sums->find("part")->to_string(), "21.00");
}

// What can still leave something open, with its payments: the finalized
// invoices without the mark, and numbered documents of a stored kind that is not
// ours (they read as invoices and are never marked), whatever their kind's text
// sorts like; no draft, quote, order, credit note or invoice paid in full.
TEST_F(OpenDocumentsTest, TheUnsettledInvoicesComeWithTheirPaymentsAndOddKindsAmongThem) {
    add("paid");
    add("part");
    add("none");
    add("draft", "invoice", false);
    add("quote", "quote");
    add("order", "order");
    add("credit", "credit_note");
    for (const auto* kind : {"Factuur", "debit", "invoices", "pro_forma", "zz"}) add(kind, kind);
    add("odd-draft", "factuur", false);
    settle("paid", "121.00");
    settle("part", "20.5");
    db.exec(
        "INSERT INTO payments (company_id, id, invoice_id, amount, paid_on) VALUES ('acme', 'p9', 'zz', '1.25', "
        "'2025-03-04')");
    auto unsettled = db.pool().run_sync([&](storage::Connection& conn) { return unsettled_invoices(conn, "acme"); });
    ASSERT_TRUE(unsettled) << unsettled.error().message;
    std::vector<std::string> found;
    unsettled->for_each(
        [&](std::string_view id, const Decimal& paid) { found.push_back(fmt::format("{}={}", id, paid.to_string())); });
    std::ranges::sort(found);
    EXPECT_EQ(found, (Ids{"Factuur=0", "debit=0", "invoices=0", "none=0", "part=20.5", "pro_forma=0", "zz=1.25"}));
}

// The count behind the overdue list's room: the unpaid invoices past a due date,
// counted along the partial index of the ones still open, so that it does not
// walk the company's paid history.
TEST_F(OpenDocumentsTest, TheUnpaidInvoicesDueAreCountedAlongTheIndexOfTheOpenOnes) {
    add("paid");
    add("late");
    add("soon");
    add("draft", "invoice", false);
    settle("paid", "121.00");
    db.exec("UPDATE invoices SET due_date = '2025-03-15' WHERE id IN ('paid', 'late', 'draft')");
    db.exec("UPDATE invoices SET due_date = '2025-05-01' WHERE id = 'soon'");
    std::string logged;
    {
        testing::LogCapture capture;
        auto counted = db.pool().run_sync([&](storage::Connection& conn) {
            return count_unpaid_due_before(conn, "acme", Date{2025, 4, 1});
        });
        ASSERT_TRUE(counted) << counted.error().message;
        EXPECT_EQ(*counted, 1);
        logged = capture.text();
    }
    std::smatch found;
    ASSERT_TRUE(std::regex_search(logged, found, std::regex(R"(sqlite_statement: (SELECT count\(\*\) .*?); rows)")))
        << logged;
    auto plan = db.pool().run_sync([&](storage::Connection& conn) {
        return conn.fetch_all("EXPLAIN QUERY PLAN " + found[1].str(), {nullptr, nullptr});
    });
    ASSERT_TRUE(plan) << plan.error().message;
    ASSERT_EQ(plan->size(), 1u);
    EXPECT_NE(plan->front().text(3).find("idx_invoices_unsettled"), std::string::npos) << plan->front().text(3);
}

}  // namespace
}  // namespace quorvane::invoicing
