// The first administrator of a fresh installation: where its password comes
// from, where a generated one is written (over whatever an earlier database left
// at that name), and that nothing is left half made.
#include "access/seeding.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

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
        // Success is returned whatever the creation did, so the tests judge it by the database,
        // the directory and the log.
        return {};
    });
}

// Must name the same directory that the tests pass in the options, the one holding the database
// file.
std::filesystem::path password_file(TempDatabase& db) { return db.file().parent_path() / "initial-admin-password"; }

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool password_matches(std::string_view password, const std::string& hash) {
    auto ok = auth::verify_password(password, hash);
    // A verification that ends in an error counts as no match, just like a wrong password.
    return ok && *ok;
}

TEST(FirstAdmin, PasswordFromTheEnvironment) {
    struct Case {
        const char* name;
        std::string env;
        bool used;  // else refused or ignored, and a generated password is written to the file
        bool refused_in_log;
    };
    // The limit is eight and counts bytes, not letters: each é is the two bytes c3 a9, so four of
    // them pass, while seven ASCII letters do not. Blanks are not trimmed. The last value is ten
    // bytes long, so its length is not what rules it out; the byte ff cannot occur in UTF-8.
    const Case cases[] = {
        {"eight ASCII bytes", "Adm1nPas", true, false},
        {"eight blanks", "        ", true, false},
        {"four two-byte letters are eight bytes", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", true, false},
        {"seven bytes", "Adm1nPa", false, true},
        {"empty", "", false, true},
        {"not UTF-8 counts as unset", "Adm1nPass\xff", false, false},
    };
    for (const auto& c : cases) {
        // Every case needs an empty database, since an administrator is created only while there
        // are no users.
        TempDatabase db;
        LogCapture log;
        seed_first_admin(db, {c.env, db.file().parent_path()});
        const auto hash = db.scalar("SELECT password_hash FROM users WHERE username = 'admin'");
        const auto text = log.text();
        const bool file_written = std::filesystem::exists(password_file(db));
        EXPECT_EQ(password_matches(c.env, hash), c.used) << c.name;
        EXPECT_EQ(file_written, !c.used) << c.name;
        if (file_written) {
            // The generated password is the first 22 characters of the file; whatever follows them
            // is left out of the comparison.
            EXPECT_TRUE(password_matches(read_file(password_file(db)).substr(0, 22), hash)) << c.name;
        }
        // Only a value that is too short, the empty one included, is reported as an error. The
        // value that is not UTF-8 must not cause this message.
        EXPECT_EQ(text.find(" ERROR quorvane: QUORVANE_ADMIN_PASSWORD is korter dan 8 bytes") != std::string::npos,
                  c.refused_in_log)
            << c.name << "\n"
            << text;
        // The password must not appear anywhere in the log. The empty value is skipped because
        // find would report it at position 0 of any text.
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
    // The existing user is neither called admin nor in a group: any row in users is enough to stop
    // the creation.
    db.exec("INSERT INTO users (id, username, password_hash) VALUES ('u1', 'piet', 'h')");
    LogCapture log;
    // With no password from the environment a creation would have written the file, so its absence
    // below is evidence too.
    seed_first_admin(db, {std::nullopt, db.file().parent_path()});
    EXPECT_EQ(db.scalar("SELECT group_concat(username) FROM users"), "piet");
    EXPECT_FALSE(std::filesystem::exists(password_file(db)));
    EXPECT_EQ(log.text().find(" quorvane: "), std::string::npos) << log.text();
}

TEST(FirstAdmin, AllUsersDeletedGivesANewAdmin) {
    TempDatabase db;
    seed_first_admin(db, {std::string("Adm1nPass1"), db.file().parent_path()});
    const auto first = db.scalar("SELECT id FROM users");
    // Rows in groups are left in place, so the second creation has to work beside what the first
    // one left there.
    db.exec("DELETE FROM user_groups; DELETE FROM users;");
    seed_first_admin(db, {std::string("Adm1nPass1"), db.file().parent_path()});
    EXPECT_EQ(db.scalar("SELECT count(*) FROM users WHERE username = 'admin'"), "1");
    // The new administrator is a new user and does not take over the deleted one's id.
    EXPECT_NE(db.scalar("SELECT id FROM users"), first);
}

// Names in the database's directory that a password file on its way left behind.
std::vector<std::string> temporary_files(TempDatabase& db) {
    std::vector<std::string> found;
    // Looks at the directory itself, not below it. The finished file has no leading dot in its
    // name and so is not counted.
    for (const auto& entry : std::filesystem::directory_iterator(db.file().parent_path()))
        if (entry.path().filename().string().starts_with(".initial-admin-password")) found.push_back(entry.path());
    return found;
}

// A database started over beside the file of an earlier one: the new password
// takes the name, whatever stood there, and a link there is replaced, not
// followed. Only what a rename cannot replace (a directory) stops the creation,
// and then no administrator is stored whose password is in no file.
TEST(FirstAdmin, WhatStandsAtThePasswordFileName) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        // Puts something at the password file's name before the creation runs; outside is a file
        // in another directory that must stay as it is.
        std::function<void(const fs::path& file, const fs::path& outside)> place;
        bool created;
    };
    // In the link cases, writing through the link would overwrite the file elsewhere or create
    // "nowhere", and the checks below look for both. The directory has a file in it, so it is not
    // an empty one that could simply be removed.
    const Case cases[] = {
        {"a file of an earlier database", [](const auto& file, const auto&) { std::ofstream(file) << "old\n"; }, true},
        {"a link to a file elsewhere", [](const auto& file, const auto& outside) { fs::create_symlink(outside, file); },
         true},
        {"a link to nothing",
         [](const auto& file, const auto& outside) { fs::create_symlink(outside.parent_path() / "nowhere", file); },
         true},
        {"a directory with a file in it",
         [](const auto& file, const auto&) {
             fs::create_directory(file);
             std::ofstream(file / "x") << "x";
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDatabase db;
        const auto outside = db.file().parent_path() / "elsewhere" / "precious";
        fs::create_directories(outside.parent_path());
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the creation starts.
        std::ofstream(outside) << "keep me";
        c.place(password_file(db), outside);
        LogCapture log;
        seed_first_admin(db, {std::nullopt, db.file().parent_path()});

        EXPECT_EQ(db.scalar("SELECT count(*) FROM users"), c.created ? "1" : "0");
        EXPECT_EQ(read_file(outside), "keep me");
        // The target of the dangling link must not have come into being.
        EXPECT_FALSE(fs::exists(outside.parent_path() / "nowhere"));
        EXPECT_EQ(temporary_files(db), std::vector<std::string>{});
        const auto file = password_file(db).string();
        // When something was replaced, the usual message goes on to say so, which tells an
        // administrator that the old password is gone.
        const auto replaced =
            " WARN quorvane: Eerste start: admin-account aangemaakt — gebruiker 'admin', wachtwoord "
            "staat in " +
            file + "; het bestand dat daar van een eerdere database stond, is vervangen.";
        const auto refused = " ERROR quorvane: Kon admin-account niet aanmaken: wachtwoordbestand " + file +
                             " niet geschreven: rename to " + file + ": Is a directory\n";
        EXPECT_NE(log.text().find(c.created ? replaced : refused), std::string::npos) << log.text();
        if (c.created) {
            // symlink_status does not follow links. The plain status would also call a link to a
            // regular file regular, and a link left standing would go unnoticed.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(password_file(db))));
            const auto hash = db.scalar("SELECT password_hash FROM users");
            EXPECT_TRUE(password_matches(read_file(password_file(db)).substr(0, 22), hash));
        }
    }
}

TEST(FirstAdmin, FailedInsertRollsBackUserAndPasswordFile) {
    for (const bool earlier_file : {false, true}) {
        SCOPED_TRACE(earlier_file ? "beside an earlier file" : "no file before");
        TempDatabase db;
        // Makes adding the administrator to a group fail. ABORT undoes only its own statement in
        // SQLite, so rows written earlier in the creation disappear only if the whole transaction
        // is rolled back.
        db.exec(
            "CREATE TRIGGER no_members BEFORE INSERT ON user_groups\nBEGIN SELECT RAISE(ABORT, 'geen leden'); END;");
        if (earlier_file) std::ofstream(password_file(db)) << "old\n";
        LogCapture log;
        seed_first_admin(db, {std::nullopt, db.file().parent_path()});
        EXPECT_EQ(db.scalar("SELECT count(*) FROM users"), "0");
        EXPECT_EQ(db.scalar("SELECT count(*) FROM groups"), "0");
        // The earlier file is replaced only by a password that was stored.
        if (earlier_file)
            EXPECT_EQ(read_file(password_file(db)), "old\n");
        else
            EXPECT_FALSE(std::filesystem::exists(password_file(db)));
        // The new password must not stay behind under a temporary name either.
        EXPECT_EQ(temporary_files(db), std::vector<std::string>{});
        // The trigger's own message has to reach the log as the reason.
        EXPECT_NE(log.text().find(" ERROR quorvane: Kon admin-account niet aanmaken: geen leden"), std::string::npos)
            << log.text();
        // The message that an account was created is a warning, so no warning at all may appear
        // after a failure.
        EXPECT_EQ(log.text().find("WARN"), std::string::npos) << log.text();
    }
}

}  // namespace
}  // namespace quorvane::access
