// What a till day's lines can add up to at most (line_bound, day_bound) and the
// memory of it between pushes (DayBounds).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "integration/day_bounds.hpp"
#include "integration/pos_rules.hpp"
#include "invoicing/amount_rules.hpp"

namespace quorvane::integration {
namespace {

PosLine pos_line(std::string quantity, std::string price, std::string vat) {
    return PosLine{"r", "x", std::move(quantity), std::move(price), std::move(vat)};
}

std::string text(const std::optional<Decimal>& value) { return value ? value->to_string() : "none"; }

TEST(DayBound, ALineCountsItsNetAndVatEitherWayTheDayIsClosed) {
    // 24.20 + 5.08 with VAT on top; 20.00 + 4.20 with the price including it.
    EXPECT_EQ(text(line_bound(pos_line("2", "12.10", "standard"))), "53.48");
    // -4.50 - 0.94 on top; -3.72 - 0.78 included: magnitudes add up.
    EXPECT_EQ(text(line_bound(pos_line("-1", "4.50", "standard"))), "9.94");
    EXPECT_EQ(text(line_bound(pos_line("5", "1", "zero"))), "10");
    EXPECT_EQ(text(line_bound(pos_line("abc", "1", "zero"))), "none");
    EXPECT_EQ(text(line_bound(pos_line("1", "900000000000000.00", "standard"))), "none")
        << "VAT on top reaches the amount limit";
    EXPECT_EQ(text(day_bound({pos_line("2", "12.10", "standard"), pos_line("-1", "4.50", "standard")})), "63.42");
    EXPECT_EQ(text(day_bound({})), "0");
}

// Whatever the signs and treatments, every amount of the day's invoice, either
// way, lies within the bound: a day whose bound is below the limit is closable.
TEST(DayBound, HoldsEveryTotalAndRowOfTheDaysInvoice) {
    const std::vector<PosLine> lines{
        pos_line("3", "19.99", "standard"),     pos_line("-2", "7.35", "reduced"), pos_line("1", "-820.00", "standard"),
        pos_line("0.5", "999.95", "exempt"),    pos_line("7", "0.01", "zero"),     pos_line("1", "100", "reverse"),
        pos_line("-1", "12.345", "standard"),
    };
    const auto bound = day_bound(lines);
    ASSERT_TRUE(bound);
    const auto invoice_lines = pos_invoice_lines(lines);
    for (const bool prices_include_vat : {false, true}) {
        SCOPED_TRACE(prices_include_vat ? "prices include VAT" : "VAT on top");
        const auto totals = invoicing::compute_totals(invoice_lines, prices_include_vat);
        ASSERT_TRUE(totals);
        for (const auto& amount : {totals->net, totals->vat, totals->gross}) EXPECT_LE(amount.abs(), *bound);
        for (const auto& row : totals->by_treatment) {
            EXPECT_LE(row.net.abs(), *bound);
            EXPECT_LE(row.vat.abs(), *bound);
        }
    }
}

TEST(DayBounds, KeepsEachDayApartAndForgetsAllWhenFull) {
    DayBounds bounds{2};
    const PosDay till_1{"acme", "1", "2026-03-02"};
    const PosDay till_2{"acme", "2", "2026-03-02"};
    const PosDay other_company{"other", "1", "2026-03-02"};
    EXPECT_FALSE(bounds.find(till_1));
    bounds.set(till_1, Decimal::from_integer(10));
    bounds.set(till_2, Decimal::from_integer(20));
    bounds.set(till_1, Decimal::from_integer(11));
    EXPECT_EQ(text(bounds.find(till_1)), "11");
    EXPECT_EQ(text(bounds.find(till_2)), "20");
    EXPECT_FALSE(bounds.find(other_company));
    EXPECT_FALSE(bounds.find({"acme", "1", " 2026-03-02"})) << "another day's text";

    bounds.set(other_company, Decimal::from_integer(30));
    EXPECT_EQ(bounds.size(), 1u);
    EXPECT_FALSE(bounds.find(till_1)) << "added up again on its next push";
    EXPECT_EQ(text(bounds.find(other_company)), "30");
    EXPECT_THROW(DayBounds{0}, std::invalid_argument);
}

}  // namespace
}  // namespace quorvane::integration
