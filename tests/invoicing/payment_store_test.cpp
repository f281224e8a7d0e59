/*
 * Checks how payment amounts are read, summed and stored, with a temporary SQLite database where
 * rows are needed. The fixture seeds one relation and two invoices of company acme before each of
 * its tests. Amounts reach the table by two routes: raw SQL, which can store text that does not
 * parse, and insert_payment inside a transaction. Totals are read back through paid_amount, so
 * they cover the stored text and its reading together. The log test also swaps the installed log
 * output and has to put it back.
 */
#include "invoicing/payment_store.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "common/log.hpp"
#include "storage/operations.hpp"
#include "support/temp_database.hpp"

namespace quorvane::invoicing {
namespace {

using testing::run_async;
using testing::TempDatabase;

class PaymentRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        db.exec(
            "INSERT INTO relations (company_id, id, name) VALUES ('acme', 'r1', 'Klant');"
            "INSERT INTO invoices (company_id, id, number, relation_id, issue_date) VALUES "
            "('acme', 'inv1', '2025-0001', 'r1', '2025-01-01'), ('acme', 'inv2', '2025-0002', 'r1', '2025-01-02')");
    }

    // Writes the texts straight into the table, past insert_payment, so that unreadable amounts
    // can be stored. Ids are the invoice plus a counter, such as inv1-p1; the counter restarts
    // with each call, so a second call for the same invoice would repeat ids.
    void add_amounts(std::string_view invoice, std::initializer_list<std::string_view> amounts) {
        int n = 0;
        for (auto amount : amounts) {
            auto done = db.pool().run_sync([&](storage::Connection& conn) {
                return conn.execute(
                    "INSERT INTO payments (company_id, id, invoice_id, amount, paid_on) "
                    "VALUES ('acme', ?1, ?2, ?3, '2025-02-01')",
                    {std::string(invoice) + "-p" + std::to_string(++n), invoice, amount});
            });
            // A failed ASSERT returns from this helper only; the calling test runs on.
            ASSERT_TRUE(done.has_value()) << done.error().message;
        }
    }

    std::string total(std::string invoice) {
        auto sum = run_async(storage::read(db.pool(), paid_amount, "acme", std::move(invoice)));
        // Returned as text, so a failed read shows up in the caller's comparison.
        if (!sum) return "error: " + sum.error().message;
        return sum->to_string();
    }

    TempDatabase db;
};

TEST(ReadPaymentAmount, TrimsThenReadsPlainOrScientific) {
    struct Case {
        std::string_view text;
        // Empty when the text must be refused.
        std::optional<std::string_view> reads_as;
    };
    const Case cases[] = {
        {"10.00", "10.00"},
        {"  5.5\t", "5.5"},
        {"\xC2\xA0"
         "7.25\xE2\x80\x83",
         "7.25"},  // no-break space, em space
        {"-2.50", "-2.50"},
        {"1.5e2", "150"},
        {"2.5E-1", "0.25"},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1,50", std::nullopt},
        {"1 000", std::nullopt},
        {"EUR 5", std::nullopt},
    };
    for (const auto& c : cases) {
        auto amount = read_payment_amount(c.text);
        // Stops on a mismatch, because the comparison below dereferences reads_as.
        ASSERT_EQ(amount.has_value(), c.reads_as.has_value()) << '"' << c.text << '"';
        if (amount) {
            EXPECT_EQ(amount->to_string(), *c.reads_as) << '"' << c.text << '"';
        }
    }
}

TEST_F(PaymentRowsTest, SumKeepsTheLargestScale) {
    EXPECT_EQ(total("inv1"), "0");
    // 10.00 + 5.5 - 2.50 = 13.00: two decimals stay because the finest amount has two.
    add_amounts("inv1", {"10.00", "  5.5  ", "-2.50"});
    EXPECT_EQ(total("inv1"), "13.00");
    EXPECT_EQ(total("inv2"), "0");
}

TEST_F(PaymentRowsTest, UnreadableAmountCountsAsZeroAndIsLogged) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    log::install(log::Filter{{log::Directive{"", log::Level::warn}}}, false, out);

    // The first two add 0, so the sum is 150 + 10.00 = 160.00.
    add_amounts("inv2", {"abc", "", "1.5e2", "10.00"});
    EXPECT_EQ(total("inv2"), "160.00");

    // A stream that was written to must be repositioned before it is read.
    std::rewind(out);
    std::string logged(4096, '\0');
    logged.resize(std::fread(logged.data(), 1, logged.size(), out));
    std::fclose(out);
    // The installed log outlives this test, so later tests need it off the closed file.
    log::install(log::Filter{}, false, stderr);
    EXPECT_NE(logged.find("WARN quorvane_storage_sqlite: payment inv2-p1 "), std::string::npos) << logged;
    EXPECT_NE(logged.find("payment inv2-p2 "), std::string::npos) << logged;
    // The third amount, 1.5e2, is readable and must not be reported.
    EXPECT_EQ(logged.find("inv2-p3"), std::string::npos) << logged;
}

TEST_F(PaymentRowsTest, InsertStoresTheRowUnderANewRandomId) {
    auto first = run_async(storage::transaction(db.pool(), insert_payment,
                                                NewPayment{"acme", "inv1", "12.50", "2025-03-01", "bank", "NL-REF-1"}));
    auto second = run_async(storage::transaction(
        db.pool(), insert_payment, NewPayment{"acme", "inv1", "1", "2025-03-02", "manual", std::nullopt}));
    ASSERT_TRUE(first.has_value()) << first.error().message;
    ASSERT_TRUE(second.has_value()) << second.error().message;
    // A version 4 UUID without hyphens: 12 + 1 + 3 + 1 + 15 = 32 lowercase hex digits, with the
    // version and variant digits fixed.
    const std::regex uuid("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
    EXPECT_TRUE(std::regex_match(*first, uuid)) << *first;
    EXPECT_TRUE(std::regex_match(*second, uuid)) << *second;
    EXPECT_NE(*first, *second);

    // A NULL operand makes a whole || chain NULL, so this form suits only the row that has a
    // reference.
    EXPECT_EQ(db.scalar("SELECT invoice_id || '|' || amount || '|' || paid_on || '|' || method || '|' || reference "
                        "FROM payments WHERE id = ?1",
                        {*first}),
              "inv1|12.50|2025-03-01|bank|NL-REF-1");
    EXPECT_EQ(db.scalar("SELECT reference FROM payments WHERE id = ?1", {*second}), "NULL");
    const auto created = db.scalar("SELECT created_at FROM payments WHERE id = ?1", {*first});
    EXPECT_TRUE(std::regex_match(created, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))) << created;
    EXPECT_EQ(total("inv1"), "13.50");
}

TEST_F(PaymentRowsTest, InsertForAnInvoiceOfNoCompanyIsRefused) {
    // One invoice does not exist at all; the other exists, but under acme and not beta.
    for (auto [company, invoice] : {std::pair{"acme", "missing"}, std::pair{"beta", "inv1"}}) {
        auto id = run_async(storage::transaction(
            db.pool(), insert_payment, NewPayment{company, invoice, "5", "2025-03-01", "manual", std::nullopt}));
        ASSERT_FALSE(id.has_value()) << company << "/" << invoice;
        EXPECT_NE(id.error().message.find("invoice_id bestaat niet binnen deze company"), std::string::npos)
            << id.error().message;
    }
    EXPECT_EQ(db.scalar("SELECT count(*) FROM payments"), "0");
}

}  // namespace
}  // namespace quorvane::invoicing
