// What the overdue list claims before it is built, against a migrated database:
// room for the list it then writes, and none for the invoices it cannot hold.
#include <gtest/gtest.h>

#include <string>

#include "dunning/service.hpp"
#include "support/sample_values.hpp"
#include "support/temp_database.hpp"

namespace quorvane::dunning {
namespace {

using testing::day;
using testing::run_async;
using testing::TempDatabase;

class OverdueEstimateTest : public ::testing::Test {
protected:
    void SetUp() override {
        db.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R', 'Acme')");
        add("open", 40, "'sent'", -30, true);
    }

    // `count` invoices with ids `prefix`-1 ..., each with one line of 121.00
    // gross, due `due_in` days from today; numbered or drafts.
    void add(const std::string& prefix, int count, const std::string& status, int due_in, bool numbered,
             const std::string& kind = "invoice") {
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
                ") INSERT INTO invoices (company_id, id, number, relation_id, issue_date, due_date, status, kind) "
                "SELECT 'acme', '" +
                prefix + "-' || i, " + (numbered ? "'" + prefix + "/' || i" : "NULL") + ", 'R', '" + day(-60) + "', '" +
                day(due_in) + "', " + status + ", '" + kind +
                "' FROM n;"
                "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, unit_price, vat, "
                "line_type) SELECT 'acme', id, 1, 'Werk', '1', '100.00', 'standard', 'item' FROM invoices "
                "WHERE company_id = 'acme' AND id LIKE '" +
                prefix + "-%'");
    }

    std::size_t estimate() { return run_async(overdue_reply_estimate(db.pool(), "acme")).value(); }
    std::string list() { return run_async(overdue_invoices_text(db.pool(), "acme")).value(); }

    TempDatabase db;
};

TEST_F(OverdueEstimateTest, ClaimsAboutTheListItWritesAndNothingForWhatItPassesOver) {
    const std::size_t claimed = estimate();
    const std::string written = list();
    EXPECT_GE(claimed, written.size());
    EXPECT_LE(claimed, 2 * written.size());

    // Paid, not yet due, drafts and quotes are never listed, so they claim no room.
    add("paid", 200, "'paid'", -30, true);
    db.exec(
        "INSERT INTO payments (company_id, id, invoice_id, amount, paid_on) SELECT company_id, id, id, '121.00', "
        "'2025-01-01' FROM invoices WHERE id LIKE 'paid-%'");
    add("later", 100, "'sent'", 0, true);
    add("draft", 100, "'draft'", -30, false);
    add("quote", 100, "'sent'", -30, true, "quote");
    EXPECT_EQ(list(), written);
    EXPECT_EQ(estimate(), claimed);
}

}  // namespace
}  // namespace quorvane::dunning
