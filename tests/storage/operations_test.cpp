// The pool forms of an operation written on a connection: what a failure leaves
// written, in a transaction of its own and inside a caller's.
#include "storage/operations.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/try.hpp"
#include "support/temp_database.hpp"

namespace quorvane::storage {
namespace {

using testing::run_async;
using testing::TempDatabase;

// An insert that fails is handed on as this function's own error.
Result<void> write_note(Connection& conn, std::string_view text) {
    QV_CHECK(conn.execute("INSERT INTO notes (text) VALUES (?1)", {text}));
    return {};
}

// An error that no SQL statement caused, so a rollback in these tests follows from the returned
// result alone.
Result<void> failure() { return storage_error(StorageError::Kind::other, "refused after the note"); }

// Writes a note, then fails: as an ordinary result and as one whose writes stand.
Result<void> note_then_fail(Connection& conn, std::string text) {
    QV_CHECK(write_note(conn, text));
    return failure();
}
// The body is the same as above; only the return type differs, and it alone tells transaction() to
// keep the writes despite the error.
StandingWrites<void, StorageError> note_then_fail_standing(Connection& conn, std::string text) {
    QV_CHECK(write_note(conn, text));
    return failure();
}

// The table is made before the operation under test starts, so a rollback there cannot take it
// away.
struct NotesDatabase : TempDatabase {
    NotesDatabase() { exec("CREATE TABLE notes (text TEXT NOT NULL)"); }
    std::string notes() { return scalar("SELECT count(*) FROM notes"); }
};

TEST(PoolForms, AFailureRollsBackWhatTheOperationWroteUnlessItsWritesStand) {
    NotesDatabase db;
    auto rolled_back = run_async(transaction(db.pool(), note_then_fail, std::string("a")));
    ASSERT_FALSE(rolled_back.has_value());
    EXPECT_EQ(db.notes(), "0");

    // The first note is gone by now, so b must be the only row.
    auto kept = run_async(transaction(db.pool(), note_then_fail_standing, std::string("b")));
    ASSERT_FALSE(kept.has_value());
    // Shows that the error is the operation's own and not one from the insert or the commit.
    EXPECT_EQ(kept.error().message, "refused after the note");
    EXPECT_EQ(db.scalar("SELECT group_concat(text) FROM notes"), "b");
}

// Called directly on the caller's connection, the operation has no transaction of its own to
// commit. Its error passes through QV_CHECK, the caller's operation fails, and both notes go.
TEST(PoolForms, InsideACallersTransactionTheCallersRollbackTakesStandingWritesBack) {
    NotesDatabase db;
    auto failed = run_async(db.pool().transaction([&](Connection& conn) -> Result<void> {
        QV_CHECK(write_note(conn, "before"));
        QV_CHECK(note_then_fail_standing(conn, "c"));
        return {};
    }));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(db.notes(), "0");
}

TEST(PoolForms, AReadHandsTheArgumentsOnAndCannotWrite) {
    NotesDatabase db;
    ASSERT_TRUE(run_async(transaction(db.pool(), write_note, std::string("x"))).has_value());
    auto count = run_async(read(
        db.pool(),
        [](Connection& conn, std::string text) -> Result<std::int64_t> {
            QV_TRY(auto row, conn.fetch_one("SELECT count(*) FROM notes WHERE text = ?1", {text}));
            return row.integer(0);
        },
        std::string("x")));
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, 1);
    // The same function wrote without trouble through transaction() above, so the refusal comes
    // from the read form.
    auto written = run_async(read(db.pool(), write_note, std::string("y")));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, StorageError::Kind::write_in_read);
}

}  // namespace
}  // namespace quorvane::storage
