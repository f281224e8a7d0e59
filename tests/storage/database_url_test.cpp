/*
 * Checks what options a database URL is parsed into, and how pools opened from such URLs behave.
 * Two tables of cases run parse_database_url alone, one for URLs it takes and one for those it
 * refuses. The fixture's tests then pass URLs to Pool::open with real files in a temporary
 * directory, and look at the disk and at query results. The last test does the same for in-memory
 * databases, with two connections of one pool at work at once.
 */
#include <cstdlib>
#include <filesystem>
#include <future>
#include <latch>
#include <string>

#include <gtest/gtest.h>

#include "storage/pool.hpp"
#include "support/case_names.hpp"

namespace quorvane::storage {
namespace {

namespace fs = std::filesystem;
using Kind = StorageError::Kind;

// The defaults are what a bare path gives, so a case writes out only what differs. The fields are
// filled by position: `false, true, true` after the filename means not read-only, in memory,
// shared cache.
struct Accepted {
    const char* url;
    const char* filename;
    bool read_only = false;
    bool in_memory = false;
    bool shared_cache = false;
    bool immutable = false;
    const char* vfs = "";
};

class AcceptedUrl : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedUrl, GivesOptions) {
    const auto& c = GetParam();
    auto options = parse_database_url(c.url);
    ASSERT_TRUE(options) << options.error().message;
    EXPECT_EQ(options->filename, c.filename);
    EXPECT_FALSE(options->uri);
    EXPECT_EQ(options->read_only, c.read_only);
    EXPECT_EQ(options->in_memory, c.in_memory);
    EXPECT_EQ(options->shared_cache, c.shared_cache);
    EXPECT_EQ(options->immutable, c.immutable);
    EXPECT_EQ(options->vfs, c.vfs);
    // Holds for the mode=ro and mode=rw cases too: no mode clears this option.
    EXPECT_TRUE(options->create_if_missing);
}

INSTANTIATE_TEST_SUITE_P(
    DatabaseUrl, AcceptedUrl,
    ::testing::Values(
        Accepted{"sqlite:./data/quorvane.db", "./data/quorvane.db"},
        Accepted{"sqlite://data.db", "data.db"},
        Accepted{"sqlite:///srv/data.db", "/srv/data.db"},
        Accepted{"sqlite://sqlite://sqlite:sqlite:x.db", "x.db"},
        Accepted{"sqlite:sqlite://x.db", "//x.db"},  // "sqlite://" is only stripped first
        Accepted{"plain/path.db", "plain/path.db"},
        Accepted{"sqlite:my%20file.db", "my file.db"},
        Accepted{"sqlite:a+b%2Bc.db", "a+b+c.db"},   // the path is not form-decoded
        Accepted{"sqlite:caf%C3%A9.db", "caf\xC3\xA9.db"},
        Accepted{"sqlite:x.db?", "x.db"},
        Accepted{"sqlite:x.db?&&mode=rwc&", "x.db"},
        Accepted{"sqlite:x.db?mode=rw", "x.db"},
        Accepted{"sqlite:x.db?mode=ro", "x.db", true},
        Accepted{"sqlite:x.db?mode=ro&mode=rwc", "x.db", true},  // rw/rwc never clear read-only
        Accepted{"sqlite:x.db?mode=memory", "x.db", false, true, true},
        Accepted{"sqlite:x.db?mode=memory&cache=private", "x.db", false, true, false},
        Accepted{"sqlite:x.db?cache=shared", "x.db", false, false, true},
        Accepted{"sqlite:x.db?immutable=true", "x.db", false, false, false, true},
        Accepted{"sqlite:x.db?immutable=1&immutable=0", "x.db"},
        Accepted{"sqlite:x.db?immutable=false", "x.db"},
        Accepted{"sqlite:x.db?vfs=unix+dotfile", "x.db", false, false, false, false, "unix dotfile"},
        Accepted{"sqlite:x.db?m%6Fde=r%6F", "x.db", true}),
    quorvane::testing::named_by(&Accepted::url));

struct Refused {
    const char* url;
};

class RefusedUrl : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedUrl, IsInvalid) {
    auto options = parse_database_url(GetParam().url);
    ASSERT_FALSE(options);
    EXPECT_EQ(options.error().kind, Kind::invalid_url);
    EXPECT_FALSE(options.error().message.empty());
}

// A path must remain once the prefix is gone, even beside mode=memory. Keys are case-sensitive and
// need a value, and one bad parameter refuses the whole URL, as in mode=ro&foo. Escapes must be
// two hex digits and decode to valid UTF-8 without a NUL: %C0%AF is an overlong form and %ED%A0%80
// a surrogate.
INSTANTIATE_TEST_SUITE_P(
    DatabaseUrl, RefusedUrl,
    ::testing::Values(Refused{""}, Refused{"sqlite:"}, Refused{"sqlite://"}, Refused{"sqlite:?mode=memory"},
                    Refused{"sqlite:x.db?journal_mode=wal"}, Refused{"sqlite:x.db?Mode=ro"},
                    Refused{"sqlite:x.db?mode"}, Refused{"sqlite:x.db?mode=rwx"}, Refused{"sqlite:x.db?cache=none"},
                    Refused{"sqlite:x.db?immutable=yes"}, Refused{"sqlite:x.db?mode=ro&foo"},
                    Refused{"sqlite:x%FF.db"}, Refused{"sqlite:x%C0%AF.db"}, Refused{"sqlite:x%ED%A0%80.db"},
                    Refused{"sqlite:x%00.db"}, Refused{"sqlite:x%zz.db"}, Refused{"sqlite:100%.db"},
                    Refused{"sqlite:x.db?vfs=%"}),
    quorvane::testing::named_by(&Refused::url));

// Each parse makes up a new name, so two pools never meet in one database, while the shared cache
// lets the connections of one pool see the same data. SQLite takes such a named memory database
// only as a "file:" URI.
TEST(DatabaseUrl, MemoryPathIsAPrivateSharedDatabase) {
    auto first = parse_database_url("sqlite::memory:");
    auto second = parse_database_url(":memory:");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->in_memory && first->shared_cache && first->uri);
    EXPECT_TRUE(first->filename.starts_with("file:"));
    EXPECT_NE(first->filename, second->filename);
}

// --- Opening pools from URLs --------------------------------------------------------

class DatabaseUrlOpen : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorvane-url-XXXXXX").string();
        // mkdtemp writes the name it chose over the X's in place, so the string must be writable
        // and holds the directory's path afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // `rest` is still URL text: it may carry parameters, and its percent escapes are decoded by
    // the parser.
    std::string url(std::string_view rest) const { return "sqlite:" + dir_.string() + "/" + std::string(rest); }

    fs::path dir_;
};

TEST_F(DatabaseUrlOpen, ModeRwStillCreatesTheFile) {
    auto pool = Pool::open(url("new.db?mode=rw"));
    ASSERT_TRUE(pool) << pool.error().message;
    EXPECT_TRUE(fs::exists(dir_ / "new.db"));
    auto mode = (*pool)->run_sync([](Connection& c) { return c.fetch_one("PRAGMA journal_mode"); });
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->text(0), "wal");
}

TEST_F(DatabaseUrlOpen, ReadOnlyOnAMissingFileFails) {
    auto pool = Pool::open(url("missing.db?mode=ro"));
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error().kind, Kind::open);
    // A read-only open leaves no empty file behind, although create_if_missing stays set.
    EXPECT_FALSE(fs::exists(dir_ / "missing.db"));
}

TEST_F(DatabaseUrlOpen, ReadOnlyRefusesWrites) {
    // Opened only to create the file, which the read-only open below needs to find.
    ASSERT_TRUE(Pool::open(url("data.db")));
    auto pool = Pool::open(url("data.db?mode=ro"));
    ASSERT_TRUE(pool) << pool.error().message;
    auto wrote = (*pool)->run_sync([](Connection& c) { return c.execute("CREATE TABLE t (x)"); });
    ASSERT_FALSE(wrote);
}

TEST_F(DatabaseUrlOpen, ImmutableFileOpensThroughAUri) {
    // The name on disk is "odd?name #.db". In a "file:" URI a bare question mark would end the
    // path and leave "odd", so the name has to be escaped again when the URI is built.
    ASSERT_TRUE(Pool::open(url("odd%3Fname %23.db")));
    auto pool = Pool::open(url("odd%3Fname %23.db?immutable=1&mode=ro"));
    ASSERT_TRUE(pool) << pool.error().message;
    // SQLite reads a file only when a query needs it, so a query is what shows that the right
    // database was opened.
    auto one = (*pool)->run_sync([](Connection& c) { return c.fetch_one("SELECT count(*) FROM sqlite_master"); });
    ASSERT_TRUE(one) << one.error().message;
    EXPECT_FALSE(fs::exists(dir_ / "odd"));
}

TEST_F(DatabaseUrlOpen, UnknownKeyOrMissingDirectoryFails) {
    auto unknown = Pool::open(url("x.db?foo=bar"));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, Kind::invalid_url);
    // The unknown key is refused while parsing, before the disk is touched; the missing directory
    // below shows only on opening, hence the other error kind.
    EXPECT_FALSE(fs::exists(dir_ / "x.db"));

    auto nowhere = Pool::open(url("no/such/dir/x.db"));
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().kind, Kind::open);
}

TEST_F(DatabaseUrlOpen, PercentEncodedSpaceNamesTheFile) {
    ASSERT_TRUE(Pool::open(url("with%20space.db")));
    EXPECT_TRUE(fs::exists(dir_ / "with space.db"));
}

// Two jobs that hold a connection each at the same time, so they run on different
// connections of the pool. The pool may have opened one more than the two (a
// connection that has just answered counts as busy for a moment), never fewer.
TEST(DatabaseUrlMemory, AllConnectionsShareOneDatabaseAndPoolsDoNot) {
    auto pool = Pool::open(":memory:");
    ASSERT_TRUE(pool) << pool.error().message;
    std::latch both(2);
    std::promise<void> written;
    // run_sync blocks its caller until the job is done, so the writer needs a thread of its own.
    auto writer = std::async(std::launch::async, [&] {
        return (*pool)->run_sync([&](Connection& c) -> Result<void> {
            both.arrive_and_wait();
            auto done = c.execute_batch("CREATE TABLE t (x); INSERT INTO t VALUES (7)");
            // Set even when the batch failed, or the reader would wait forever; the failure comes
            // out through writer.get().
            written.set_value();
            return done;
        });
    });
    auto reader = (*pool)->run_sync([&](Connection& c) {
        both.arrive_and_wait();
        // Without this wait the SELECT could run before the table exists.
        written.get_future().wait();
        return c.fetch_one("SELECT x FROM t");
    });
    ASSERT_TRUE(writer.get());
    ASSERT_TRUE(reader) << reader.error().message;
    EXPECT_EQ(reader->integer(0), 7);
    EXPECT_GE((*pool)->open_connections(), 2u);

    auto other = Pool::open(":memory:");
    ASSERT_TRUE(other);
    auto seen = (*other)->run_sync([](Connection& c) { return c.fetch_optional("SELECT name FROM sqlite_master"); });
    ASSERT_TRUE(seen);
    // The outer result says the query worked, the inner one that it found no row: table t is
    // unknown to the second pool while the first is still open.
    EXPECT_FALSE(*seen);
}

}  // namespace
}  // namespace quorvane::storage
