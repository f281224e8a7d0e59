// The dunning log and the level counter against a migrated database: what the
// level choice reads back, and the rows an insert leaves.
#include "dunning/store.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "support/temp_database.hpp"

namespace quorvane::dunning {
namespace {

using storage::Connection;
using testing::TempDatabase;

// GoogleTest builds a new fixture object for each test, so every test gets its own database and
// starts with an empty log; no test may count on rows from another.
class DunningStoreTest : public ::testing::Test {
protected:
    // The invoice has to exist before anything is logged, because an insert for an unknown invoice
    // id is refused.
    void SetUp() override {
        db.exec(
            "INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R', 'Acme');"
            "INSERT INTO invoices (company_id, id, relation_id, issue_date) VALUES ('acme', 'inv', 'R', '2025-01-01')");
    }

    // An empty id asks the insert to generate one. The result is returned unopened so that a test
    // can also examine a refused insert. All rows made here share one sent_at, so tests about
    // timing need their own insert.
    storage::Result<std::string> log(std::int64_t ordinal, std::string invoice = "inv", std::string id = "") {
        DunningLogEntry entry{"acme",
                              std::move(id),
                              std::move(invoice),
                              ordinal,
                              "post",
                              "2025-03-01T14:05:09.123456700+01:00",
                              Decimal::parse("1210.00").value(),
                              Decimal::parse("192.11").value()};
        return db.pool().run_sync([&](Connection& conn) { return insert_dunning_log(conn, entry); });
    }
    // The storage result is opened here, so an empty optional means that no level counts as sent,
    // not that the read failed.
    std::optional<std::int64_t> max_sent() {
        return db.pool().run_sync([](Connection& conn) { return max_level_sent(conn, "acme", "inv"); }).value();
    }

    TempDatabase db;
};

// Level 2 is logged before level 1, so the expected 2 must be the highest ordinal and not the most
// recently inserted row.
TEST_F(DunningStoreTest, HighestLevelSentIgnoresOrdinalsBelowOne) {
    EXPECT_FALSE(max_sent().has_value());
    ASSERT_TRUE(log(0).has_value());
    EXPECT_FALSE(max_sent().has_value());
    ASSERT_TRUE(log(2).has_value());
    ASSERT_TRUE(log(1).has_value());
    EXPECT_EQ(max_sent(), 2);
}

// The level choice times its pause from the latest letter of the highest level,
// per invoice and for the whole company alike.
TEST_F(DunningStoreTest, LastLevelSentCarriesTheLatestLetterOfTheHighestLevel) {
    db.exec(
        "INSERT INTO invoices (company_id, id, relation_id, issue_date) VALUES ('acme', 'inv2', 'R', "
        "'2025-01-01'), ('acme', 'inv3', 'R', '2025-01-01')");
    int rows = 0;
    // Writes the row directly because log() cannot vary sent_at. A failing ASSERT_TRUE in here
    // leaves only the lambda, not the test around it.
    const auto at = [&](std::string invoice, std::int64_t ordinal, std::string sent_at) {
        const std::string id = "row" + std::to_string(++rows);
        ASSERT_TRUE(db.pool().run_sync([&](Connection& conn) {
            return conn.execute(
                "INSERT INTO dunning_log (company_id, id, invoice_id, level_ordinal, channel, sent_at) "
                "VALUES ('acme', ?1, ?2, ?3, 'post', ?4)",
                {id, invoice, ordinal, sent_at});
        }));
    };
    // The expected letter, 10 March, is inserted between two older ones of level 2, so neither the
    // first nor the last row inserted would give the right answer.
    at("inv", 1, "2025-03-20T09:00:00+01:00");  // later, but a lower level
    at("inv", 2, "2025-03-01T09:00:00+01:00");
    at("inv", 2, "2025-03-10T09:00:00+01:00");
    at("inv", 2, "2025-03-05T09:00:00+01:00");
    at("inv2", 0, "2025-03-01T09:00:00+01:00");  // ordinals below 1 are no level
    at("inv3", 1, "2025-02-01 10:00:00");

    const auto one = db.pool().run_sync([](Connection& conn) { return last_level_sent(conn, "acme", "inv"); }).value();
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->ordinal, 2);
    EXPECT_EQ(one->sent_at, "2025-03-10T09:00:00+01:00");
    EXPECT_FALSE(
        db.pool().run_sync([](Connection& conn) { return last_level_sent(conn, "acme", "inv2"); })->has_value());
    // The same invoice id has letters under acme, so this fails if the lookup ignores the company.
    EXPECT_FALSE(
        db.pool().run_sync([](Connection& conn) { return last_level_sent(conn, "other", "inv"); })->has_value());

    // A time with a blank and no offset comes back exactly as stored; it is not rewritten to the
    // other form.
    const auto third = db.pool().run_sync([](Connection& conn) { return last_level_sent(conn, "acme", "inv3"); });
    ASSERT_TRUE(third && third->has_value());
    EXPECT_EQ((*third)->sent_at, "2025-02-01 10:00:00");

    // Of many invoices at once, the levels of those asked for and of no other;
    // an id is matched byte for byte, whatever it holds.
    const std::string odd = "odd \"\\\x01";
    db.exec(
        "INSERT INTO invoices (company_id, id, relation_id, issue_date) VALUES ('acme', 'odd \"\\' || char(1), 'R', "
        "'2025-01-01')");
    at(odd, 3, "2025-04-01 10:00:00");
    const auto levels = db.pool().run_sync([&](Connection& conn) {
        return last_levels_sent(conn, "acme", R"(["inv3","inv2","odd \"\\\u0001","unknown"])");
    });
    ASSERT_TRUE(levels) << levels.error().message;
    // Four ids are asked for but two come back: inv2 has only an ordinal 0 row and unknown has
    // none, and such invoices get no entry at all.
    EXPECT_EQ(levels->size(), 2u);
    EXPECT_EQ(levels->at("inv3").sent_at, "2025-02-01 10:00:00");
    EXPECT_EQ(levels->at(odd).ordinal, 3);
    EXPECT_FALSE(levels->contains("inv")) << "a level of an invoice not asked for";
}

// A generated id has the shape of a random version 4 UUID in lower case: the third group starts
// with 4, the fourth with 8, 9, a or b.
TEST_F(DunningStoreTest, LogRowsGetAHyphenatedIdUnlessTheyBringOne) {
    auto id = log(1);
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(
        std::regex_match(*id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << *id;
    EXPECT_EQ(log(2, "inv", "own").value(), "own");
    // Amounts must keep their trailing zeros and the time all nine fraction digits, so what was
    // logged reads back character for character. Joining the rows with group_concat would also
    // reveal a second row under this id.
    EXPECT_EQ(db.scalar("SELECT group_concat(level_ordinal || '|' || channel || '|' || amount_due || '|' || costs || "
                        "'|' || sent_at, ';') FROM dunning_log WHERE id = ?1",
                        {*id}),
              "1|post|1210.00|192.11|2025-03-01T14:05:09.123456700+01:00");

    auto unknown = log(1, "elsewhere");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_NE(unknown.error().message.find("invoice_id bestaat niet binnen deze company"), std::string::npos);
}

TEST_F(DunningStoreTest, LevelIdsHaveAtLeastFourDigits) {
    // The number is taken inside a transaction, and each call moves the company's counter on.
    auto next = [&] {
        return db.pool().transaction_sync([](Connection& conn) { return next_dunning_level_id(conn, "acme"); }).value();
    };
    EXPECT_EQ(next(), "0001");
    // The counter holds the last number issued, so 9998 makes the next one 9999. The update relies
    // on the call above having created the row. After that, 10000 shows that four digits is a
    // minimum width, not a limit.
    db.exec("UPDATE sequences SET current = 9998 WHERE company_id = 'acme' AND name = 'dunning_level'");
    EXPECT_EQ(next(), "9999");
    EXPECT_EQ(next(), "10000");
}

}  // namespace
}  // namespace quorvane::dunning
