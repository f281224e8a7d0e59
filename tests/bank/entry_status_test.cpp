/*
 * Changes the status of single bank entries through the pool of a temporary database and checks
 * the effect on the whole table. Each test calls set and compares the text from entries, so a
 * write to a wrong row shows as well. The rows SetUp inserts are the starting state both tests
 * count on.
 */
#include "bank/store.hpp"

#include <gtest/gtest.h>

#include "support/temp_database.hpp"

namespace quorvane::bank {
namespace {

using storage::Connection;
using testing::TempDatabase;

class BankEntryStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both companies own an entry e1, so an update that ignored the company would also change
        // beta's row.
        db.exec(
            "INSERT INTO bank_statements (company_id, id) VALUES ('acme', 's1'), ('beta', 's1');"
            "INSERT INTO bank_entries (company_id, id, statement_id, bank_ref, booked_on, amount) VALUES "
            "('acme', 'e1', 's1', 'ref-1', '2025-01-05', '10.00'),"
            "('acme', 'e2', 's1', 'ref-2', '2025-01-05', '20.00'),"
            "('beta', 'e1', 's1', 'ref-1', '2025-01-05', '10.00')");
    }

    storage::Result<void> set(std::string company, std::string id, std::string status,
                              std::optional<std::string> invoice) {
        return db.pool().run_sync(
            [&](Connection& conn) { return set_bank_entry_status(conn, company, id, status, invoice); });
    }

    // Joining with NULL gives NULL, which group_concat skips: without coalesce an unmatched entry
    // would vanish from the text.
    std::string entries() {
        return db.scalar(
            "SELECT group_concat(company_id || ':' || id || '=' || status || '/' || "
            "coalesce(matched_invoice_id, 'NULL'), ' ') FROM (SELECT * FROM bank_entries ORDER BY company_id, id)");
    }

    TempDatabase db;
};

TEST_F(BankEntryStatusTest, BookingThenIgnoringClearsTheMatch) {
    ASSERT_TRUE(set("acme", "e1", "booked", "inv-1").has_value());
    EXPECT_EQ(entries(), "acme:e1=booked/inv-1 acme:e2=unmatched/NULL beta:e1=unmatched/NULL");
    ASSERT_TRUE(set("acme", "e1", "ignored", std::nullopt).has_value());
    EXPECT_EQ(entries(), "acme:e1=ignored/NULL acme:e2=unmatched/NULL beta:e1=unmatched/NULL");
}

TEST_F(BankEntryStatusTest, UnknownEntrySucceedsAndChangesNothing) {
    const auto before = entries();
    EXPECT_TRUE(set("acme", "e9", "booked", "inv-1").has_value());
    // The id e1 exists, but under other companies only.
    EXPECT_TRUE(set("gamma", "e1", "booked", "inv-1").has_value());
    EXPECT_EQ(entries(), before);
}

}  // namespace
}  // namespace quorvane::bank
