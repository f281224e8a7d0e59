// The first administrator of a fresh installation: where its password comes
// from, where a generated one is written, and that nothing is left half made.
#include "access/seeding.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "auth/password.hpp"
#include "support/log_capture.hpp"
#include "support/temp_database.hpp"

namespace quorvane::access {
namespace {

using testing::LogCapture;
using testing::TempDatabase;

// As start-up runs it: on a connection of the pool, outside any transaction.
void seed_first_admin(TempDatabase& db, const FirstAdminOptions& options) {
    (void)db.pool().run_sync([&](storage::Connection& conn) -> storage::Result<void> {
        create_first_admin(conn, options);
        return {};
    });
}

std::filesystem::path password_file(TempDatabase& db) { return db.file().parent_path() / "initial-admin-password"; }

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool password_matches(std::string_view password, const std::string& hash) {
    auto ok = auth::verify_password(password, hash);
    return ok && *ok;
}

TEST(FirstAdmin, PasswordFromTheEnvironment) {
    struct Case {
        const char* name;
        std::string env;
        bool used;  // else refused or ignored, and a generated password is written to the file
        bool refused_in_log;
    };
    const Case cases[] = {
        {"eight ASCII bytes", "Adm1nPas", true, false},
        {"eight blanks", "        ", true, false},
        {"four two-byte letters are eight bytes", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", true, false},
        {"seven bytes", "Adm1nPa", false, true},
        {"empty", "", false, true},
        {"not UTF-8 counts as unset", "Adm1nPass\xff", false, false},
    };
    for (const auto& c : cases) {
        TempDatabase db;
        LogCapture log;
        seed_first_admin(db, {c.env, db.file().parent_path()});
        const auto hash = db.scalar("SELECT password_hash FROM users WHERE username = 'admin'");
        const auto text = log.text();
        const bool file_written = std::filesystem::exists(password_file(db));
        EXPECT_EQ(password_matches(c.env, hash), c.used) << c.name;
        EXPECT_EQ(file_written, !c.used) << c.name;
        if (file_written) {
            EXPECT_TRUE(password_matches(read_file(password_file(db)).substr(0, 22), hash)) << c.name;
        }
        EXPECT_EQ(text.find(" ERROR quorvane: QUORVANE_ADMIN_PASSWORD is korter dan 8 bytes") != std::string::npos,
                  c.refused_in_log)
            << c.name << "\n"
            << text;
        if (!c.env.empty()) {
            EXPECT_EQ(text.find(c.env), std::string::npos) << c.name << "\n" << text;
        }
        EXPECT_NE(text.find(" WARN quorvane: Eerste start: admin-account aangemaakt — gebruiker 'admin'"),
                  std::string::npos)
            << c.name << "\n"
            << text;
    }
}

TEST(FirstAdmin, NothingHappensWhileAnyUserExists) {
    TempDatabase db;
    db.exec("INSERT INTO users (id, username, password_hash) VALUES ('u1', 'piet', 'h')");
    LogCapture log;
    seed_first_admin(db, {std::nullopt, db.file().parent_path()});
    EXPECT_EQ(db.scalar("SELECT group_concat(username) FROM users"), "piet");
    EXPECT_FALSE(std::filesystem::exists(password_file(db)));
    EXPECT_EQ(log.text().find(" quorvane: "), std::string::npos) << log.text();
}

TEST(FirstAdmin, AllUsersDeletedGivesANewAdmin) {
    TempDatabase db;
    seed_first_admin(db, {std::string("Adm1nPass1"), db.file().parent_path()});
    const auto first = db.scalar("SELECT id FROM users");
    db.exec("DELETE FROM user_groups; DELETE FROM users;");
    seed_first_admin(db, {std::string("Adm1nPass1"), db.file().parent_path()});
    EXPECT_EQ(db.scalar("SELECT count(*) FROM users WHERE username = 'admin'"), "1");
    EXPECT_NE(db.scalar("SELECT id FROM users"), first);
}

// A password file left from an earlier start is never overwritten: the operator
// would lose the only copy of a password that may still be in use elsewhere.
TEST(FirstAdmin, ExistingPasswordFileStopsTheCreation) {
    TempDatabase db;
    std::ofstream(password_file(db)) << "old\n";
    LogCapture log;
    seed_first_admin(db, {std::nullopt, db.file().parent_path()});
    EXPECT_EQ(db.scalar("SELECT count(*) FROM users"), "0");
    EXPECT_EQ(read_file(password_file(db)), "old\n");
    EXPECT_NE(log.text().find(" ERROR quorvane: Kon admin-account niet aanmaken: wachtwoordbestand"), std::string::npos)
        << log.text();
}

TEST(FirstAdmin, FailedInsertRollsBackUserAndPasswordFile) {
    TempDatabase db;
    db.exec("CREATE TRIGGER no_members BEFORE INSERT ON user_groups\nBEGIN SELECT RAISE(ABORT, 'geen leden'); END;");
    LogCapture log;
    seed_first_admin(db, {std::nullopt, db.file().parent_path()});
    EXPECT_EQ(db.scalar("SELECT count(*) FROM users"), "0");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM groups"), "0");
    EXPECT_FALSE(std::filesystem::exists(password_file(db)));
    EXPECT_NE(log.text().find(" ERROR quorvane: Kon admin-account niet aanmaken: geen leden"), std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find("WARN"), std::string::npos) << log.text();
}

}  // namespace
}  // namespace quorvane::access
