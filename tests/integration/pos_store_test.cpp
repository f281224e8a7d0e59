/*
 * Checks the query for uninvoiced till lines against a temporary database. SetUp inserts eight
 * rows, and the open helper runs open_pos_lines through storage::read on that database's pool and
 * hands back the list. One test fixes the filtering, the order and the text values; the other
 * covers searches that find nothing, including one after the row has been invoiced.
 */
#include "integration/pos_store.hpp"

#include <gtest/gtest.h>

#include "storage/operations.hpp"
#include "support/temp_database.hpp"

namespace quorvane::integration {
namespace {

using testing::run_async;
using testing::TempDatabase;

std::vector<std::string> refs(const std::vector<PosLine>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(line.external_ref);
    return out;
}

class PosRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Rows t1 to t4 match acme, till-1 and 2024-05-01; t5 to t8 each miss by one thing: an
        // invoice, the till, the day or the company. Those four are created at 07:00, so a lost
        // filter would put its row at the front of the expected list.
        db.exec(
            "INSERT INTO pos_transactions (company_id, id, register, business_day, external_ref, description, "
            "quantity, unit_price, vat, invoice_id, created_at) VALUES "
            "('acme', 't1', 'till-1', '2024-05-01', 'b', 'Koffie', '2', '2.50', 'reduced', NULL, "
            "  '2024-05-01T09:00:00+00:00'),"
            "('acme', 't2', 'till-1', '2024-05-01', 'a', 'Thee', '1', '2.00', 'reduced', NULL, "
            "  '2024-05-01T09:00:00+00:00'),"
            "('acme', 't3', 'till-1', '2024-05-01', 'c', 'Taart', '1.5', '3.75', 'standard', NULL, "
            "  '2024-05-01T09:00:00+00:00'),"
            "('acme', 't4', 'till-1', '2024-05-01', 'z-early', 'Water', '1', '1', 'zero', NULL, "
            "  '2024-05-01T08:59:59.5+00:00'),"
            "('acme', 't5', 'till-1', '2024-05-01', 'done', 'Soep', '1', '4', 'standard', 'inv-7', "
            "  '2024-05-01T07:00:00+00:00'),"
            "('acme', 't6', 'till-2', '2024-05-01', 'other-till', 'Soep', '1', '4', 'standard', NULL, "
            "  '2024-05-01T07:00:00+00:00'),"
            "('acme', 't7', 'till-1', '2024-05-02', 'next-day', 'Soep', '1', '4', 'standard', NULL, "
            "  '2024-05-01T07:00:00+00:00'),"
            "('beta', 't8', 'till-1', '2024-05-01', 'other-company', 'Soep', '1', '4', 'standard', NULL, "
            "  '2024-05-01T07:00:00+00:00')");
    }

    std::vector<PosLine> open(std::string company, std::string till, std::string day) {
        auto lines =
            run_async(storage::read(db.pool(), open_pos_lines, std::move(company), std::move(till), std::move(day)));
        // Without this check a failed read would look like a day without open lines, because the
        // fallback below is an empty list.
        EXPECT_TRUE(lines.has_value()) << lines.error().message;
        return lines.value_or(std::vector<PosLine>{});
    }

    TempDatabase db;
};

TEST_F(PosRowsTest, OpenLinesOfOneTillAndDayInArrivalThenReceiptOrder) {
    auto lines = open("acme", "till-1", "2024-05-01");
    // z-early arrived half a second before the others and so comes first despite its reference; a,
    // b and c share 09:00:00 and are ordered by reference.
    EXPECT_EQ(refs(lines), (std::vector<std::string>{"z-early", "a", "b", "c"}));
    ASSERT_EQ(lines.size(), 4u);
    const PosLine& cake = lines[3];
    EXPECT_EQ(cake.description, "Taart");
    EXPECT_EQ(cake.quantity, "1.5");
    EXPECT_EQ(cake.unit_price, "3.75");
    EXPECT_EQ(cake.vat, "standard");
}

TEST_F(PosRowsTest, NothingOpenGivesAnEmptyList) {
    EXPECT_TRUE(open("acme", "till-9", "2024-05-01").empty());
    EXPECT_TRUE(open("acme", "till-1", "2024-5-1").empty());  // day compared as text
    db.exec("UPDATE pos_transactions SET invoice_id = 'inv-8' WHERE register = 'till-2'");
    EXPECT_TRUE(open("acme", "till-2", "2024-05-01").empty());
}

}  // namespace
}  // namespace quorvane::integration
