#include "storage/migrations.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/embedded_migrations.hpp"
#include "storage/pool.hpp"
#include "support/temp_database.hpp"
#include "support/log_capture.hpp"

namespace quorvane::storage {
namespace {

using testing::LogCapture;

// Ids in the order they are applied, parted by one space as applied() joins them. A new migration
// must be added here, in the table of statement counts and in the row count of the pool test.
const std::string all_ids =
    "001_initial 002_catalog 003_invoicing 004_branding 005_doc_kind 006_ledger_bookings 007_payments "
    "008_relation_segment 009_dunning 010_dunning_texts 011_bankimport 012_recurring 013_company_fk_triggers "
    "014_line_type 015_api_keys 016_external_refs 017_pos 018_integrations 019_integration_runs 020_document_order "
    "021_settled_documents 022_document_selection 023_amount_indexes 024_catalog_match_key";

// One connection on a new, empty database file: nothing migrated yet.
class FreshDatabase : public ::testing::Test {
protected:
    // A failed ASSERT here ends SetUp early and gtest then skips the test body, so conn() is not
    // reached with an empty conn_. TearDown still runs, and copes with a connection that was not
    // opened.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-migr-XXXXXX").string();
        // mkdtemp writes the directory's final name over the XXXXXX in place, so the pattern has
        // to be a writable string and holds the real path afterwards.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        // The directory is new and empty, so mode=rwc is needed: it lets SQLite create the file.
        auto options = parse_database_url(fmt::format("sqlite:{}?mode=rwc", (dir_ / "test.db").string()));
        ASSERT_TRUE(options) << options.error().message;
        auto conn = Connection::open(*options);
        ASSERT_TRUE(conn) << conn.error().message;
        conn_ = std::move(*conn);
    }
    void TearDown() override {
        // The connection goes first, so that SQLite has closed its files before their directory is
        // removed.
        conn_.reset();
        std::filesystem::remove_all(dir_);
    }

    Connection& conn() { return *conn_; }

    // The ASSERT returns from this helper only: after a failed migration the test is marked as
    // failed, but its body goes on with the statements after the call.
    void migrate(std::span<const EmbeddedMigration> list = embedded_migrations()) {
        auto done = run_migrations(conn(), list);
        ASSERT_TRUE(done) << done.error().message;
    }
    // First column of the first row as text, so counts are compared with strings such as "27". An
    // error comes back as "error: ..." and SQL NULL as "NULL", so a failing query shows up as a
    // readable mismatch in the caller's EXPECT_EQ.
    std::string scalar(std::string_view sql) {
        auto row = conn().fetch_one(sql);
        if (!row) return "error: " + row.error().message;
        return row->is_null(0) ? "NULL" : row->text(0);
    }
    // Order by rowid is the order in which the rows were inserted, not the order of the ids, so
    // this shows the sequence the runner really followed. With no rows group_concat gives NULL,
    // which scalar turns into "NULL".
    std::string applied() {
        return scalar("SELECT group_concat(id, ' ') FROM (SELECT id FROM schema_migrations ORDER BY rowid)");
    }
    // Column names in table order, joined by commas without spaces. The table name is pasted into
    // the SQL between single quotes, so it must be a plain name.
    std::string columns(std::string_view table) {
        return scalar(fmt::format("SELECT group_concat(name) FROM pragma_table_info('{}')", table));
    }

private:
    std::filesystem::path dir_;
    std::unique_ptr<Connection> conn_;
};

// Ties each embedded script to the number of statements the splitter finds in it, so both an
// edited script and a changed splitting rule show up here.
TEST(EmbeddedMigrations, EachScriptHoldsItsStatements) {
    const std::vector<std::pair<std::string_view, std::size_t>> expected = {
        {"001_initial", 14},
        {"002_catalog", 2},
        {"003_invoicing", 5},
        {"004_branding", 1},
        {"005_doc_kind", 3},
        {"006_ledger_bookings", 1},
        {"007_payments", 2},
        {"008_relation_segment", 2},
        {"009_dunning", 4},
        {"010_dunning_texts", 1},
        {"011_bankimport", 4},
        {"012_recurring", 2},
        {"013_company_fk_triggers", 7},
        {"014_line_type", 1},
        {"015_api_keys", 3},
        {"016_external_refs", 1},
        {"017_pos", 2},
        {"018_integrations", 2},
        {"019_integration_runs", 2},
        {"020_document_order", 2},
        {"021_settled_documents", 9},
        {"022_document_selection", 12},
        {"023_amount_indexes", 3},
        {"024_catalog_match_key", 2},
    };
    const auto& list = embedded_migrations();
    // Must stop the test when it fails: the loop uses the index of one list in the other, and a
    // longer embedded list would read past the end of expected.
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].id, expected[i].first);
        EXPECT_EQ(split_sql_script(list[i].sql).size(), expected[i].second) << list[i].id;
        EXPECT_TRUE(list[i].sql.ends_with(";\n")) << list[i].id;
    }
}

// Pins the schema a new database ends up with: the number of tables, indexes and triggers, and the
// exact columns of the tables that matter most to these tests.
TEST_F(FreshDatabase, AppliesAllMigrationsInOrder) {
    migrate();
    EXPECT_EQ(applied(), all_ids);
    // The pattern leaves out SQLite's own tables; schema_migrations itself is among those counted.
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"), "27");
    // Only indexes named idx_ are meant; those SQLite makes by itself for primary keys and unique
    // constraints are called sqlite_autoindex_ and stay out of the count.
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), "27");
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), "14");
    EXPECT_EQ(columns("invoices"),
              "company_id,id,number,relation_id,issue_date,due_date,currency,reference,notes,status,"
              "prices_include_vat,created_at,kind,source_id,settled");
    EXPECT_EQ(columns("api_keys"), "company_id,id,name,prefix,hash,created_at,last_used_at,revoked");
    EXPECT_EQ(columns("catalog_items"),
              "company_id,id,kind,description,unit,unit_price,vat,price_includes_vat,created_at,match_key");
    // The order of the names counts too. ADD COLUMN puts a new column last, so line_type, which
    // 014 adds, closes this list.
    EXPECT_EQ(columns("invoice_lines"),
              "company_id,invoice_id,line_nr,description,quantity,unit,unit_price,vat,discount_pct,catalog_item_id,"
              "line_type");
    EXPECT_EQ(columns("relations"),
              "company_id,id,name,contact,email,telephone,commerce_nr,tax_ident,lang,street,postal_code,city,"
              "country,iban,created_at,segment");
    EXPECT_EQ(scalar("SELECT \"unique\" FROM pragma_index_list('bank_entries') WHERE name = 'idx_bank_entries_dedup'"),
              "1");
}

TEST_F(FreshDatabase, SecondRunAppliesNothing) {
    migrate();
    // Marks the rows of the first run, so that a row written or rewritten by the second run would
    // carry another applied_at and be counted below.
    conn().execute("UPDATE schema_migrations SET applied_at = 'first run'");
    // A second application would already fail on the ADD COLUMN of 005.
    migrate();
    EXPECT_EQ(applied(), all_ids);
    EXPECT_EQ(scalar("SELECT count(*) FROM schema_migrations WHERE applied_at <> 'first run'"), "0");
}

// Plays an upgrade of a database that already holds data: the first four migrations, some rows,
// then the full list. The rows must survive and get sensible values in the columns that came
// later.
TEST_F(FreshDatabase, UpgradeAppliesOnlyTheMissingAndFillsAddedColumns) {
    const auto& list = embedded_migrations();
    // A view of 001 to 004 within the embedded list; nothing is copied.
    migrate(std::span(list).first(4));
    // The inserts leave out the columns checked below, so the values found there come from
    // defaults. The table api_keys is already there at this point, although a migration named
    // 015_api_keys follows later.
    ASSERT_TRUE(conn().execute_batch(
        "INSERT INTO relations (company_id, id, name) VALUES ('a', 'r1', 'Klant');"
        "INSERT INTO invoices (company_id, id, relation_id, issue_date) VALUES ('a', 'i1', 'r1', '2024-01-01');"
        "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description) VALUES ('a', 'i1', 1, 'x');"
        "INSERT INTO api_keys (company_id, id, hash) VALUES ('a', 'k1', 'h');"));
    migrate();
    EXPECT_EQ(applied(), all_ids);
    // In SQL, joining NULL to a string gives NULL, so ifnull is needed to keep the kind visible
    // beside an empty source_id.
    EXPECT_EQ(scalar("SELECT kind || '|' || ifnull(source_id, 'NULL') FROM invoices"), "invoice|NULL");
    EXPECT_EQ(scalar("SELECT segment FROM relations"), "zakelijk");
    EXPECT_EQ(scalar("SELECT line_type FROM invoice_lines"), "item");
    EXPECT_EQ(scalar("SELECT revoked || '|' || ifnull(last_used_at, 'NULL') FROM api_keys"), "0|NULL");
}

// A recorded id that the list does not hold, as a newer program would leave behind, is neither an
// error nor removed, and the known migrations are not run again.
TEST_F(FreshDatabase, IdOfAnUnknownNewerMigrationIsIgnored) {
    migrate();
    conn().execute("INSERT INTO schema_migrations (id) VALUES ('999_future')");
    migrate();
    EXPECT_EQ(applied(), all_ids + " 999_future");
}

// Two statements of 002_more succeed before the third fails. Both must be undone and the id left
// unrecorded, 001_base must stay, and 003_last must not be tried. This rests on SQLite's schema
// changes being part of a transaction.
TEST_F(FreshDatabase, FailedMigrationIsRolledBackWholeAndRetriedFromItsStart) {
    const std::vector<EmbeddedMigration> broken = {
        {"001_base", "CREATE TABLE a (x INTEGER);\n"},
        {"002_more",
         "-- widen a, add b\nALTER TABLE a ADD COLUMN y INTEGER;\n\nCREATE TABLE b (x INTEGER);\n\n"
         "INSERT INTO nowhere VALUES (1);\n"},
        {"003_last", "CREATE TABLE c (x INTEGER);\n"},
    };
    LogCapture log;
    auto failed = run_migrations(conn(), broken);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "no such table: nowhere");
    // The log names the one statement that failed, not the whole script, and shows it without the
    // blank line that stands before it in the script.
    EXPECT_NE(log.text().find(" ERROR quorvane_storage_sqlite: Migration '002_more' FAILED: no such table: nowhere\n"
                              "  statement: INSERT INTO nowhere VALUES (1);\n"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(applied(), "001_base");
    EXPECT_EQ(columns("a"), "x");
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name IN ('b', 'c')"), "0");

    // Mended, the same migration runs again from its first statement.
    std::vector<EmbeddedMigration> mended = broken;
    // Keeps the id and takes out only the failing insert. Had the first attempt left column y or
    // table b behind, this script would fail on it.
    mended[1].sql = "ALTER TABLE a ADD COLUMN y INTEGER;\n\nCREATE TABLE b (x INTEGER);\n";
    migrate(mended);
    EXPECT_EQ(applied(), "001_base 002_more 003_last");
    EXPECT_EQ(columns("a"), "x,y");
}

// With its row gone, 014 counts as missing although its column exists and later ids are still
// recorded. So the runner looks at each id, not at the highest one applied, and the repeated ADD
// COLUMN fails.
TEST_F(FreshDatabase, ReappliedAddColumnStopsWithTheStatementLogged) {
    migrate();
    conn().execute("DELETE FROM schema_migrations WHERE id = '014_line_type'");
    LogCapture log;
    auto failed = run_migrations(conn());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "duplicate column name: line_type");
    EXPECT_NE(
        log.text().find("Migration '014_line_type' FAILED: duplicate column name: line_type\n"
                        "  statement: ALTER TABLE invoice_lines ADD COLUMN line_type TEXT NOT NULL DEFAULT 'item';"),
        std::string::npos)
        << log.text();
}

// The limit is counted in characters, not bytes, and a cut must not fall inside a UTF-8 sequence.
// The fillers therefore take one, two and three bytes each.
TEST_F(FreshDatabase, LoggedStatementIsCutAfter200Characters) {
    // Each filler is repeated inside a failing statement of more than 200 characters.
    for (std::string filler : {"a", "\xc3\xa9", "\xe2\x82\xac"}) {
        // The opening is 30 characters long and size() counts bytes. With the three-byte filler
        // the loop stops at 900 bytes, which is 30 + 290 = 320 characters, so the statement is
        // well over the limit for each filler.
        std::string statement = "SELECT nope FROM t WHERE x = '";
        while (statement.size() < 300 * filler.size()) statement += filler;
        statement += "';";
        std::string expected = "SELECT nope FROM t WHERE x = '";
        // Counts one per filler whatever its size in bytes: 30 characters of opening and 170
        // fillers make 200, which is 540 bytes for the three-byte filler.
        for (std::size_t chars = expected.size(); chars < 200; ++chars) expected += filler;

        const std::string script = statement + "\n";
        const std::vector<EmbeddedMigration> list = {{"001_long", script}};
        LogCapture log;
        // The script has to fail, as the statement is logged on failure. Its id is then not
        // recorded, so the same id runs again for the next filler on the same database.
        ASSERT_FALSE(run_migrations(conn(), list));
        auto text = log.text();
        auto at = text.find("  statement: ");
        ASSERT_NE(at, std::string::npos) << text;
        // 13 is the length of the label with its two leading spaces and the one behind the colon.
        // The comparison runs to the end of the line, so a mark such as dots after the cut would
        // fail it.
        EXPECT_EQ(text.substr(at + 13, text.find('\n', at) - at - 13), expected) << "filler " << filler;
    }
}

// The cases together fix the line rules. A statement ends at a line whose last character, white
// space aside, is ';'. After a line that ends in BEGIN, only a line holding nothing but END;
// closes it. Lines that are only a comment are dropped, blank lines stay in front of the next
// statement, and every line comes out ending in a plain line feed.
TEST(SplitSqlScript, CutsAtLineEndsAndKeepsTriggerBodies) {
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> statements;
    };
    const Case cases[] = {
        {"empty script", "", {}},
        {"statements with blank lines kept in front",
         "-- head\n\nCREATE TABLE a (x);\n\nCREATE TABLE b (x);\n",
         {"\nCREATE TABLE a (x);\n", "\nCREATE TABLE b (x);\n"}},
        {"comment line inside a definition is dropped, a trailing comment stays",
         "CREATE TABLE a (\n    -- the key\n    x TEXT, -- behind\n    y TEXT\n);\n",
         {"CREATE TABLE a (\n    x TEXT, -- behind\n    y TEXT\n);\n"}},
        {"carriage returns belong to the line break", "SELECT 1;\r\nSELECT 2;\r\n", {"SELECT 1;\n", "SELECT 2;\n"}},
        {"trigger body with a ';' line stays one statement",
         "CREATE TRIGGER t\nBEFORE INSERT ON a\nBEGIN\n    SELECT RAISE(ABORT, 'x');\nEND;\nSELECT 1;\n",
         {"CREATE TRIGGER t\nBEFORE INSERT ON a\nBEGIN\n    SELECT RAISE(ABORT, 'x');\nEND;\n", "SELECT 1;\n"}},
        {"end in lower or mixed case with white space around ends the block",
         "FOR EACH ROW BEGIN\nSELECT 1;\n  eNd;  \nSELECT 2;\n",
         {"FOR EACH ROW BEGIN\nSELECT 1;\n  eNd;  \n", "SELECT 2;\n"}},
        {"END; followed by a comment, or END alone, does not end the block",
         "BEGIN\nSELECT 1;\nEND; -- done\nEND\nEND;\n",
         {"BEGIN\nSELECT 1;\nEND; -- done\nEND\nEND;\n"}},
        {"BEGIN; is an ordinary statement", "BEGIN;\nSELECT 1;\n", {"BEGIN;\n", "SELECT 1;\n"}},
        {"last statement without ';' is kept", "SELECT 1;\nSELECT 2\n", {"SELECT 1;\n", "SELECT 2\n"}},
        {"text after the last line feed is a line", "SELECT 1;\nSELECT 2;", {"SELECT 1;\n", "SELECT 2;\n"}},
        {"trailing blank and comment lines yield nothing", "SELECT 1;\n\n-- end\n   \n", {"SELECT 1;\n"}},
        {"';' followed by a comment does not end the statement",
         "SELECT 1; -- one\nSELECT 2;\n",
         {"SELECT 1; -- one\nSELECT 2;\n"}},
        {"unicode white space around a line counts as white space",
         "SELECT 1;\xc2\xa0\n\xe3\x80\x80-- c\nSELECT 2;\n",
         {"SELECT 1;\xc2\xa0\n", "SELECT 2;\n"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_sql_script(c.script), c.statements) << c.name;
}

// Inserts that name a parent: refused when the parent lives in another company
// only (or nowhere), accepted in the parent's own company.
TEST_F(FreshDatabase, InsertTriggersKeepReferencesWithinTheCompany) {
    migrate();
    // The parents live in company a only; company b has none of these ids.
    ASSERT_TRUE(conn().execute_batch(
        "INSERT INTO relations (company_id, id, name) VALUES ('a', 'r1', 'Klant');"
        "INSERT INTO invoices (company_id, id, relation_id, issue_date) VALUES ('a', 'i1', 'r1', '2024-01-01');"
        "INSERT INTO bank_statements (company_id, id) VALUES ('a', 's1');"));
    struct Case {
        const char* insert;  // ?1 is the company
        const char* message;
    };
    // Each insert names one parent and is otherwise valid, so the trigger's message, compared word
    // for word, tells which reference was refused.
    const Case cases[] = {
        {"INSERT INTO invoices (company_id, id, relation_id, issue_date) VALUES (?1, 'i2', 'r1', '2024-01-01')",
         "relation_id bestaat niet binnen deze company"},
        {"INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description) VALUES (?1, 'i1', 1, 'x')",
         "invoice_id bestaat niet binnen deze company"},
        {"INSERT INTO payments (company_id, id, invoice_id, paid_on) VALUES (?1, 'p1', 'i1', '2024-01-02')",
         "invoice_id bestaat niet binnen deze company"},
        {"INSERT INTO ledger_bookings (company_id, invoice_id, booking_ref, document_number) VALUES (?1, 'i1', 'b', "
         "'n')",
         "invoice_id bestaat niet binnen deze company"},
        {"INSERT INTO dunning_log (company_id, id, invoice_id, level_ordinal, channel) VALUES (?1, 'd1', 'i1', 1, "
         "'email')",
         "invoice_id bestaat niet binnen deze company"},
        {"INSERT INTO bank_entries (company_id, id, statement_id, bank_ref, booked_on, amount) "
         "VALUES (?1, 'e1', 's1', 'ref', '2024-01-02', '10')",
         "statement_id bestaat niet binnen deze company"},
        {"INSERT INTO recurring_templates (company_id, id, relation_id, title, start_date, next_run) "
         "VALUES (?1, 't1', 'r1', 'Abonnement', '2024-01-01', '2024-02-01')",
         "relation_id bestaat niet binnen deze company"},
    };
    for (const auto& c : cases) {
        // The refused insert goes first and leaves no row, so the same statement with the same ids
        // can then be accepted for company a.
        auto refused = conn().execute(c.insert, {"b"});
        ASSERT_FALSE(refused) << c.insert;
        EXPECT_EQ(refused.error().message, c.message) << c.insert;
        EXPECT_EQ(refused.error().kind, StorageError::Kind::constraint) << c.insert;
        auto accepted = conn().execute(c.insert, {"a"});
        EXPECT_TRUE(accepted) << c.insert << ": " << accepted.error().message;
    }
}

// Also pins what the schema does not enforce, so that a constraint added by accident shows up as
// well as one that was lost.
TEST_F(FreshDatabase, ConstraintsAreExactlyTheDeclaredOnes) {
    migrate();
    struct Case {
        const char* sql;
        bool accepted;
    };
    // The order matters, as the rows share one database: u3 is refused because u1 already holds
    // the name Piet, while piet passes since names are compared by case. A flag of 2 is refused
    // for active but accepted for revoked, and a run may name an integration that does not exist.
    const Case cases[] = {
        {"INSERT INTO users (id, username, password_hash, active) VALUES ('u1', 'Piet', 'h', 1)", true},
        {"INSERT INTO users (id, username, password_hash) VALUES ('u2', 'piet', 'h')", true},
        {"INSERT INTO users (id, username, password_hash) VALUES ('u3', 'Piet', 'h')", false},
        {"INSERT INTO users (id, username, password_hash, active) VALUES ('u4', 'jan', 'h', 2)", false},
        {"INSERT INTO sessions (id, user_id, expires_at, verified) VALUES ('s1', 'u1', 'x', 2)", false},
        {"INSERT INTO api_keys (company_id, id, hash, revoked) VALUES ('d', 'k', 'h', 2)", true},
        {"INSERT INTO catalog_items (company_id, id, kind, description) VALUES ('d', 'c1', 'goods', 'x')", false},
        {"INSERT INTO catalog_items (company_id, id, description) VALUES ('d', 'c2', 'x')", true},
        {"INSERT INTO settings (company_id, key, value) VALUES ('nowhere', 'k', 'v')", true},
        {"INSERT INTO dunning_levels (company_id, id, ordinal, name) VALUES ('d', '1', 1, 'a')", true},
        {"INSERT INTO dunning_levels (company_id, id, ordinal, name) VALUES ('d', '2', 1, 'b')", true},
        {"INSERT INTO integration_runs (company_id, id, integration_id, started_at, finished_at, status) "
         "VALUES ('d', 'r', 'missing', 't', 't', 'ok')",
         true},
    };
    for (const auto& c : cases) EXPECT_EQ(conn().execute(c.sql).has_value(), c.accepted) << c.sql;
    // The accepted insert gave no kind, so this is the column's default.
    EXPECT_EQ(scalar("SELECT kind FROM catalog_items WHERE id = 'c2'"), "service");
}

TEST(RunMigrationsOnPool, MigratesThroughTheAsyncForm) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-migr-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const std::filesystem::path dir = pattern;
    {
        // The pool lives in this inner block so that it is closed before the directory is removed.
        auto pool = Pool::open(fmt::format("sqlite:{}?mode=rwc", (dir / "test.db").string()));
        ASSERT_TRUE(pool) << pool.error().message;
        // run_async waits for the asynchronous form to finish. Of the two stars, one opens the
        // result and the other the pointer to the pool.
        auto done = testing::run_async(run_migrations(**pool));
        ASSERT_TRUE(done) << done.error().message;
        auto count =
            (*pool)->run_sync([](Connection& c) { return c.fetch_one("SELECT count(*) FROM schema_migrations"); });
        ASSERT_TRUE(count);
        // One row for each embedded migration.
        EXPECT_EQ(count->integer(0), 24);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorvane::storage
