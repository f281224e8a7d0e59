// A stored record's columns declared once: the insert, the update and the reader
// that follow from the declaration, against a real table.
#include "storage/stored_record.hpp"

#include <gtest/gtest.h>

#include <string>

#include "records/enumerations.hpp"
#include "support/temp_database.hpp"

namespace quorvane::storage {
namespace {

struct Note {
    std::string owner;
    std::int64_t nr = 0;
    records::DocKind kind = records::DocKind::invoice;
    std::optional<std::string> remark;
    bool done = false;
    Date due;
    std::optional<Date> closed;
    std::string label;  // stored upper case, read back lower case
    std::string number;

    bool operator==(const Note&) const = default;
};

}  // namespace

template <>
struct Stored<Note> {
    static constexpr std::string_view table = "notes";
    static constexpr std::size_t keys = 2;
    static constexpr auto columns = std::tuple{
        column("owner", &Note::owner),
        column("nr", &Note::nr),
        column("kind", &Note::kind, records::DocKind::quote),
        column("remark", &Note::remark),
        column("done", &Note::done),
        column("due", &Note::due),
        column("closed", &Note::closed),
        column(
            "label", &Note::label,
            [](std::string_view text) {
                std::string lower(text);
                for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                return lower;
            },
            [](const std::string& label) {
                std::string upper(label);
                for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                return Param(upper);
            }),
        column("number", &Note::number).kept_on_update(),
    };
};

namespace {

using testing::TempDatabase;

struct NoteTable : TempDatabase {
    NoteTable() {
        // Without declared types, so that a value keeps the type it was written with.
        exec("CREATE TABLE notes (owner, nr, kind, remark, done, due, closed, label, number, PRIMARY KEY (owner, nr))");
    }
    Result<std::vector<Note>> all() {
        static const std::string sql = "SELECT " + column_list<Note>() + " FROM notes ORDER BY owner, nr";
        return pool().run_sync([](Connection& conn) { return read_rows<Note>(conn, sql); });
    }
    void run(const std::string& sql, const Params& params) {
        auto done = pool().run_sync([&](Connection& conn) { return conn.execute(sql, params); });
        ASSERT_TRUE(done.has_value()) << done.error().message;
    }
};

const Note ordered_note{"acme",  1,    records::DocKind::order, "first", true, Date{2025, 3, 1}, Date{2025, 4, 2},
                        "mixed", "N-1"};
const Note credited_note{
    "acme", 2, records::DocKind::credit_note, std::nullopt, false, Date{2024, 12, 31}, std::nullopt, "plain", "N-2"};

TEST(StoredRecord, WhatIsInsertedAndUpdatedReadsBackAsTheRecord) {
    NoteTable db;
    for (const auto& note : {ordered_note, credited_note}) db.run(insert_sql<Note>(), params_of(note));
    EXPECT_EQ(db.scalar("SELECT kind || '|' || due || '|' || label || '|' || done FROM notes WHERE nr = 1"),
              "order|2025-03-01|MIXED|1");
    auto read = db.all();
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, (std::vector<Note>{ordered_note, credited_note}));

    // The update finds its row by the keys and leaves a column kept on update.
    Note changed = credited_note;
    changed.kind = records::DocKind::quote;
    changed.remark = "now";
    changed.closed = Date{2025, 1, 2};
    changed.number = "not written";
    db.run(update_sql<Note>(), update_params_of(changed));
    read = db.all();
    ASSERT_TRUE(read.has_value()) << read.error().message;
    changed.number = "N-2";
    EXPECT_EQ(*read, (std::vector<Note>{ordered_note, changed}));

    // An upsert inserts a row that is not there and updates one that is, as the
    // update does.
    Note third = ordered_note;
    third.nr = 3;
    Note again = ordered_note;
    again.remark = "again";
    again.number = "not written";
    for (const auto& note : {third, again}) db.run(upsert_sql<Note>(), params_of(note));
    read = db.all();
    ASSERT_TRUE(read.has_value()) << read.error().message;
    again.number = ordered_note.number;
    EXPECT_EQ(*read, (std::vector<Note>{again, changed, third}));
}

TEST(StoredRecord, AStoredTextThatDoesNotReadFallsBack) {
    NoteTable db;
    db.exec("INSERT INTO notes VALUES ('acme', 1, 'letter', NULL, 7, '2025-13-01', 'soon', 'X', 'N')");
    auto read = db.all();
    ASSERT_TRUE(read.has_value()) << read.error().message;
    ASSERT_EQ(read->size(), 1u);
    const Note& note = read->front();
    EXPECT_EQ(note.kind, records::DocKind::quote);
    EXPECT_TRUE(note.done);
    EXPECT_EQ(note.due, Date{});
    EXPECT_EQ(note.closed, Date{});
    EXPECT_EQ(note.label, "x");
}

// A text column reads whatever is stored in it as its text, as SQLite converts
// it, and what reads that text further (an enumeration, a date, a reading of the
// column's own) takes it as any stored text; the same through a statement's row
// and through a copied one.
TEST(StoredRecord, AValueNotStoredAsTextReadsAsItsText) {
    const auto with = [](auto change) {
        Note note = ordered_note;
        change(note);
        return note;
    };
    const struct {
        std::string damage;
        Note expected;
    } cases[] = {
        {"UPDATE notes SET owner = X'61FF00'", with([](Note& n) { n.owner = std::string("a\xFF\0", 3); })},
        {"UPDATE notes SET remark = X''", with([](Note& n) { n.remark = ""; })},
        {"UPDATE notes SET remark = 42", with([](Note& n) { n.remark = "42"; })},
        {"UPDATE notes SET remark = 1.0", with([](Note& n) { n.remark = "1.0"; })},
        {"UPDATE notes SET remark = 1e20", with([](Note& n) { n.remark = "1.0e+20"; })},
        {"UPDATE notes SET kind = X'6372656469745F6E6F7465'",
         with([](Note& n) { n.kind = records::DocKind::credit_note; })},
        {"UPDATE notes SET kind = 3", with([](Note& n) { n.kind = records::DocKind::quote; })},
        {"UPDATE notes SET due = X'323032352D30372D3134'", with([](Note& n) { n.due = Date{2025, 7, 14}; })},
        {"UPDATE notes SET closed = 2025", with([](Note& n) { n.closed = Date{}; })},
        {"UPDATE notes SET label = X'4D4958'", with([](Note& n) { n.label = "mix"; })},
        {"UPDATE notes SET number = 7", with([](Note& n) { n.number = "7"; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        NoteTable db;
        db.run(insert_sql<Note>(), params_of(ordered_note));
        db.exec(c.damage);
        auto live = db.all();
        ASSERT_TRUE(live.has_value()) << live.error().message;
        EXPECT_EQ(*live, std::vector<Note>{c.expected});
        auto copied = db.pool().run_sync(
            [](Connection& conn) { return read_row<Note>(conn, "SELECT " + column_list<Note>() + " FROM notes"); });
        ASSERT_TRUE(copied.has_value()) << copied.error().message;
        EXPECT_EQ(*copied, c.expected);
    }
}

// What does not read: NULL where a text must be, anything but an integer where
// a number must be. The first such column fails the row.
TEST(StoredRecord, AColumnThatDoesNotReadNamesTableAndColumn) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"UPDATE notes SET nr = 'one'", "notes.nr"},
        {"UPDATE notes SET nr = 1.5", "notes.nr"},
        {"UPDATE notes SET nr = X'01'", "notes.nr"},
        {"UPDATE notes SET done = 'yes'", "notes.done"},
        {"UPDATE notes SET owner = NULL", "notes.owner"},
        {"UPDATE notes SET label = NULL, done = 'no'", "notes.done"},
    };
    for (const auto& [damage, column] : cases) {
        SCOPED_TRACE(damage);
        NoteTable db;
        db.run(insert_sql<Note>(), params_of(ordered_note));
        db.exec(std::string(damage));
        auto read = db.all();
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind, StorageError::Kind::decode);
        EXPECT_EQ(read.error().message, "column " + std::string(column) + " has an unexpected type");
    }
}

}  // namespace
}  // namespace quorvane::storage
