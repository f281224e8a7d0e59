// The start-up sequence: its refusals, its log lines, a second start on one
// database and a fresh one beside what an earlier database left.
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/log.hpp"
#include "support/test_server.hpp"
#include "web/startup.hpp"

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;

// Starts the server inside the test process and judges each start by what it leaves: the returned
// error, the log text, and the files and rows on disk. Each test gets a new directory and a
// temporary log file, installed before any start so that the first lines are caught too. Most
// tests take config(), which points into that directory, change a field or two and pass it to
// web::start_server; the password test goes through TestServer instead. Afterwards log_text,
// scalar and read_text look at the results from outside the server.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir();
        log_file_ = std::tmpfile();
        log::install(*log::parse_filter("info"), false, log_file_);
    }
    void TearDown() override {
        // The log goes back to stdout before the file is closed; otherwise a later log line would
        // be written to a closed stream.
        log::install(log::Filter{}, false, stdout);
        std::fclose(log_file_);
        fs::remove_all(dir_);
    }

    web::StartupConfig config() const {
        web::StartupConfig c;
        c.database_url = "sqlite:" + (dir_ / "data" / "quorvane.db").string();
        c.static_dir = (dir_ / "static").string();
        // Port 0 lets the system choose a free one, so starts do not collide on a fixed port.
        c.port = 0;
        c.admin_password = "Adm1nPass1";
        c.threads = 1;
        return c;
    }

    // Returns everything logged since SetUp, not just the lines since the last call. Reading runs
    // to the end of the file, which leaves the position behind the last line, where later log
    // lines go on.
    std::string log_text() const {
        std::fflush(log_file_);
        std::rewind(log_file_);
        std::string text;
        char buf[4096];
        while (auto n = std::fread(buf, 1, sizeof buf, log_file_)) text.append(buf, n);
        return text;
    }

    // Gives the first column of the first row, or -1 when there is no row or the statement does
    // not prepare, for example because the table is missing. A count is never negative, so -1
    // cannot be mistaken for an empty table's 0.
    long long scalar(const std::string& sql) const {
        sqlite3* db = nullptr;
        sqlite3_open((dir_ / "data" / "quorvane.db").c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        long long v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        sqlite3_close(db);
        return v;
    }

    static std::string read_text(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path dir_;
    std::FILE* log_file_ = nullptr;
};

TEST_F(StartupTest, FirstStartLogsStartAndListenLinesAndCreatesTheDatabase) {
    auto server = web::start_server(config());
    ASSERT_TRUE(server) << server.error().message << ": " << server.error().detail;
    auto text = log_text();
    EXPECT_TRUE(std::regex_search(
        text, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO quorvane: Quorvane 0\.2\.0 start\n)")))
        << text;
    // The line shows the port as configured, hence 0, although the system chose another; port() on
    // the server gives the real one.
    EXPECT_NE(text.find("INFO quorvane: Quorvane luistert op http://127.0.0.1:0\n"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(dir_ / "data" / "quorvane.db"));
    EXPECT_TRUE(fs::exists(dir_ / "data" / "secret.key"));
    server->reset();
    // The count is exact: when a start comes to record more rows in schema_migrations, this number
    // has to follow.
    EXPECT_EQ(scalar("SELECT count(*) FROM schema_migrations"), 24);
}

TEST_F(StartupTest, SecondStartCreatesNothingTwice) {
    // The returned server is a temporary that goes when the assertion is done, so the first server
    // has ended before the second opens the same database.
    ASSERT_TRUE(web::start_server(config()));
    auto counts = [&] {
        return std::vector<long long>{scalar("SELECT count(*) FROM companies"), scalar("SELECT count(*) FROM settings"),
                                      scalar("SELECT count(*) FROM dunning_levels"),
                                      scalar("SELECT count(*) FROM users"),
                                      scalar("SELECT count(*) FROM schema_migrations")};
    };
    auto first = counts();
    ASSERT_TRUE(web::start_server(config()));
    EXPECT_EQ(counts(), first);
    EXPECT_EQ(first[3], 1);
}

// A user who starts over by deleting the database file leaves the first
// password's file of the old one behind: the new database's administrator must
// still be reachable, with the password the file now holds.
TEST_F(StartupTest, AFreshDatabaseBesideAnEarlierPasswordFileLetsTheNewAdminIn) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& file, const fs::path& outside)> place;
        bool replaced;
    };
    const Case cases[] = {
        {"nothing there", [](const auto&, const auto&) {}, false},
        {"an earlier database's file", [](const auto& file, const auto&) { std::ofstream(file) << "0ld-Passw0rd\n"; },
         true},
        {"a link to a file outside", [](const auto& file, const auto& outside) { fs::create_symlink(outside, file); },
         true},
    };
    const auto outside = dir_ / "outside" / "precious";
    fs::create_directories(outside.parent_path());
    std::ofstream(outside) << "keep me\n";
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a directory of its own (data1, data2, data3), so its database is new and
        // only what place puts there is old.
        const auto data = dir_ / ("data" + std::to_string(++n));
        const auto file = data / "initial-admin-password";
        fs::create_directories(data);
        c.place(file, outside);
        TestServer server([&](web::StartupConfig& config) {
            config.database_url = "sqlite:" + (data / "quorvane.db").string();
            // Without a configured password the start makes one itself and writes it to the file,
            // which is the path under test.
            config.admin_password.reset();
        });

        // Writing through the link would have changed this file, so the link itself must have been
        // replaced.
        EXPECT_EQ(read_text(outside), "keep me\n");
        // symlink_status does not follow links: a link left in place fails here, even though its
        // target is a regular file.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        // Only the first 22 characters go into the login. The earlier file's password has 12, so a
        // file left as it was would not let the administrator in.
        const auto password = read_text(file).substr(0, 22);
        auto login = server.post_json("/api/v1/auth/login",
                                      nlohmann::json{{"username", "admin"}, {"password", password}}.dump());
        ASSERT_EQ(login.status, 200) << login.body;
        EXPECT_EQ(login.json().at("is_admin"), true);

        const auto warn =
            "WARN quorvane: Eerste start: admin-account aangemaakt — gebruiker 'admin', wachtwoord staat in " +
            file.string() +
            (c.replaced ? "; het bestand dat daar van een eerdere database stond, is vervangen." : ".") +
            " Wijzig dit na inloggen.\n";
        // The log still holds the lines of the earlier cases; the file's path within the warning
        // ties it to this one.
        const auto text = log_text();
        EXPECT_NE(text.find(warn), std::string::npos) << text;
        EXPECT_EQ(text.find("Kon admin-account niet aanmaken"), std::string::npos) << text;
    }
}

TEST_F(StartupTest, RefusalsStopWithTheirMessage) {
    struct Case { std::function<void(web::StartupConfig&)> change; std::string message; };
    const Case cases[] = {
        {[](auto& c) { c.bind = "localhost"; }, "QUORVANE_BIND moet een geldig IP-adres zijn"},
        {[](auto& c) { c.bind = "[::1]"; }, "QUORVANE_BIND moet een geldig IP-adres zijn"},
        {[&](auto& c) { c.database_url = "sqlite:" + (dir_ / "x.db").string() + "?foo=1"; }, "kon database niet openen"},
        {[](auto& c) { c.database_url = ""; }, "kon database niet openen"},
        {[](auto& c) { c.single_user = true; c.bind = "0.0.0.0"; },
         "QUORVANE_SINGLE_USER vereist een loopback-adres voor QUORVANE_BIND"},
    };
    for (const auto& c : cases) {
        auto cfg = config();
        c.change(cfg);
        auto started = web::start_server(cfg);
        ASSERT_FALSE(started) << c.message;
        EXPECT_EQ(started.error().message, c.message);
        EXPECT_FALSE(started.error().detail.empty()) << c.message;
    }
}

TEST_F(StartupTest, PortTakenStopsWithBindMessage) {
    // The first server is kept in a variable, as it must go on holding its port while the second
    // tries to bind it.
    auto first = web::start_server(config());
    ASSERT_TRUE(first);
    auto cfg = config();
    cfg.port = (*first)->port();
    auto second = web::start_server(cfg);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "kon adres niet binden");
}

TEST_F(StartupTest, Ipv6LoopbackIsWrittenInBrackets) {
    auto cfg = config();
    cfg.bind = "::1";
    auto server = web::start_server(cfg);
    // Only a failed bind counts as a machine without IPv6; any other error falls through to the
    // assertion and fails the test.
    if (!server && server.error().message == "kon adres niet binden") GTEST_SKIP() << "no IPv6 loopback here";
    ASSERT_TRUE(server);
    // The brackets keep the colons of the address apart from the one before the port.
    EXPECT_NE(log_text().find("Quorvane luistert op http://[::1]:0\n"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::testing
