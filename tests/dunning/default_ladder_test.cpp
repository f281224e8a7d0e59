// The built-in ladder as start-up and company creation store it: only into a
// company without any level, whole or not at all, in the caller's transaction.
#include <gtest/gtest.h>

#include "access/seeding.hpp"
#include "dunning/service.hpp"
#include "support/temp_database.hpp"

namespace quorvane::dunning {
namespace {

using storage::Connection;
using storage::Result;
using testing::TempDatabase;

// gtest evaluates the streamed message only when the check fails, so error() is not called on a
// result that succeeded. A failure is recorded and the test goes on.
void expect_ok(const Result<void>& done, std::string_view step) {
    EXPECT_TRUE(done) << step << ": " << done.error().message;
}

// As start-up runs it: in a transaction of its own.
Result<void> seed_ladder(TempDatabase& db, std::string company) {
    return db.pool().transaction_sync([&](Connection& conn) { return seed_default_levels(conn, company); });
}

// The inner ORDER BY sets the order in which group_concat meets the rows. A NULL in one of the
// joined columns would make that whole row NULL, and group_concat skips NULLs, so the level would
// be absent from the text.
std::string ladder_of(TempDatabase& db, std::string_view company) {
    return db.scalar(
        "SELECT group_concat(row, ' ; ') FROM (SELECT id || '|' || ordinal || '|' || name || '|' || days_after_due || "
        "'|' || cost_mode || '|' || fixed_amount || '|' || include_interest || '|' || interest_rate || '|' || active "
        "AS row FROM dunning_levels WHERE company_id = ?1 ORDER BY id)",
        {company});
}

TEST(Seeding, DunningLevelsComeBackOnlyWhenAllAreGone) {
    TempDatabase db;
    expect_ok(seed_ladder(db, "default"), "first start");
    // 0001 and 0003 remain, so the company still has levels and the next run must not fill the
    // gap.
    db.exec("DELETE FROM dunning_levels WHERE id = '0002'");
    expect_ok(seed_ladder(db, "default"), "one level gone");
    EXPECT_EQ(db.scalar("SELECT group_concat(id) FROM dunning_levels"), "0001,0003");

    db.exec("DELETE FROM dunning_levels");
    expect_ok(seed_ladder(db, "default"), "all levels gone");
    // The ids go on from the counter, which deleting levels does not reset: 0004 to 0006, while
    // the ordinals start again at 1.
    EXPECT_EQ(db.scalar("SELECT group_concat(id || ':' || ordinal) FROM (SELECT * FROM dunning_levels ORDER BY id)"),
              "0004:1,0005:2,0006:3");
}

TEST(Seeding, FailedLadderLeavesNoLevelAndNoCounterStep) {
    TempDatabase db;
    // Lets ordinals 1 and 2 through and refuses 3, so the run fails on one part of the ladder.
    db.exec(
        "CREATE TRIGGER no_third BEFORE INSERT ON dunning_levels WHEN NEW.ordinal = 3\n"
        "BEGIN SELECT RAISE(ABORT, 'geen derde'); END;");
    auto failed = seed_ladder(db, "default");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "geen derde");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM dunning_levels"), "0");
    // The counter must roll back together with the levels, or the retry below would not start at
    // 0001 again.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM sequences"), "0");

    db.exec("DROP TRIGGER no_third");
    expect_ok(seed_ladder(db, "default"), "retry");
    EXPECT_EQ(db.scalar("SELECT group_concat(id) FROM dunning_levels"), "0001,0002,0003");
}

TEST(Seeding, NewCompanyGetsItsLadderInTheCallersTransaction) {
    TempDatabase db;
    expect_ok(seed_ladder(db, "default"), "start");
    auto done = db.pool().transaction_sync([](Connection& conn) -> Result<void> {
        if (auto made = access::seed_company(conn, "adm-1234abcd", "Nieuw"); !made) return made;
        return seed_default_levels(conn, "adm-1234abcd");
    });
    expect_ok(done, "company with levels");
    // The ids start at 0001 although the default company already has a 0001, so numbering runs per
    // company.
    EXPECT_EQ(ladder_of(db, "adm-1234abcd"),
              "0001|1|Betalingsherinnering|7|none|0|0|0|1 ; 0002|2|Aanmaning|21|fixed|15|0|0|1 ; "
              "0003|3|Laatste sommatie|35|wik|0|1|8|1");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM dunning_levels WHERE company_id = 'default'"), "3");

    // Rolled back with the company row when the caller's later work fails.
    auto rolled_back = db.pool().transaction_sync([](Connection& conn) -> Result<void> {
        if (auto made = access::seed_company(conn, "adm-ffff0000", "Mislukt"); !made) return made;
        if (auto levels = seed_default_levels(conn, "adm-ffff0000"); !levels) return levels;
        // The error returned here is what makes the transaction roll back, although both seeding
        // calls have succeeded by then.
        return storage::storage_error(storage::StorageError::Kind::other, "later step failed");
    });
    ASSERT_FALSE(rolled_back);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM dunning_levels WHERE company_id = 'adm-ffff0000'"), "0");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM sequences WHERE company_id = 'adm-ffff0000'"), "0");
}

}  // namespace
}  // namespace quorvane::dunning
