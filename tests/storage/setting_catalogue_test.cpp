/*
 * Checks the catalogue of settings against its own rules, then reads settings through the pool of
 * a temporary database. The catalogue test needs no database: it walks the entries and looks each
 * one up again by key. The read tests put rows in the settings table with plain SQL, run the read
 * coroutine to its end with run_async, and compare the answer with a row's value or the key's
 * default.
 */
#include "records/setting_catalogue.hpp"
#include "storage/setting_reader.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/temp_database.hpp"

namespace quorvane::storage {
namespace {

using testing::run_async;
using testing::TempDatabase;
namespace keys = records::setting_keys;
using records::find_setting;
using records::setting_catalogue;
using records::SettingKind;

TEST(SettingCatalogue, KeysAreUniqueAndEveryCredentialIsAdminOnly) {
    std::set<std::string_view> seen;
    for (const auto* info : setting_catalogue()) {
        EXPECT_TRUE(seen.insert(info->key).second) << info->key;
        // Compares pointers: the lookup must give the catalogue's own entry, not an equal one
        // elsewhere.
        EXPECT_EQ(find_setting(info->key), info);
        if (info->kind == SettingKind::secret) {
            EXPECT_TRUE(info->admin_only) << info->key;
        }
        if (info->kind == SettingKind::flag) {
            EXPECT_TRUE(info->default_value == "true" || info->default_value == "false") << info->key;
        }
        // Holds both ways: a seeded entry needs a description, and one that is not seeded must
        // have none.
        EXPECT_EQ(info->seeded, !info->description.empty()) << info->key;
    }
    EXPECT_EQ(find_setting("no_such_key"), nullptr);
}

class SettingRead : public ::testing::Test {
protected:
    TempDatabase db;
};

TEST_F(SettingRead, OwnRowThenDefaultCompanyThenTheKeysDefault) {
    db.exec(
        "INSERT INTO settings (company_id, key, value) VALUES "
        "('default', 'smtp_port', '2525'), ('acme', 'smtp_port', '25'), "
        "('acme', 'enable_quotes', 'false'), ('default', 'dunning_auto', 'true')");
    struct Case {
        std::string company;
        std::string expected_port;
        bool quotes, dunning_auto;
    };
    // acme's own port 25 wins over the default company's 2525, which beta gets for want of a row.
    // acme has no dunning_auto row, so it takes the default company's true; enable_quotes has a
    // row for acme only, so the others get the key's default.
    const Case cases[] = {
        {"acme", "25", false, true},
        {"beta", "2525", true, true},
        {"default", "2525", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run_async(read_setting(db.pool(), c.company, keys::smtp_port)).value_or("error"), c.expected_port);
        EXPECT_EQ(run_async(read_setting(db.pool(), c.company, keys::enable_quotes)), c.quotes) << c.company;
        EXPECT_EQ(run_async(read_setting(db.pool(), c.company, keys::dunning_auto)), c.dunning_auto) << c.company;
    }
    // With no rows left, not even the default company's, only the key's default can answer.
    db.exec("DELETE FROM settings");
    EXPECT_EQ(run_async(read_setting(db.pool(), "acme", keys::smtp_port)).value_or("error"), "587");
    EXPECT_EQ(run_async(read_setting(db.pool(), "acme", keys::pdf_renderer)), "builtin");
    EXPECT_FALSE(run_async(read_setting(db.pool(), "acme", keys::recurring_auto)));
}

// A flag that is on by default is off only for exactly "false".
TEST_F(SettingRead, StarttlsIsOffOnlyForExactlyFalse) {
    // Neither case nor spaces are evened out: "False" and " false" both leave it on.
    const std::pair<const char*, bool> cases[] = {{"false", false}, {"true", true}, {"TRUE", true}, {"False", true},
                                                  {"", true},       {" false", true}, {"0", true}};
    for (const auto& [text, on] : cases) {
        db.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('acme', 'smtp_starttls', '" +
                std::string(text) + "')");
        // Falling back to the opposite of the expected value makes a failed read fail the check in
        // every case.
        EXPECT_EQ(run_async(read_setting(db.pool(), "acme", keys::smtp_starttls)).value_or(!on), on) << text;
    }
}

// A read that fails (the table gone from under it) is an error or the key's
// default, as its catalogue entry says.
TEST_F(SettingRead, AFailedReadIsAnErrorOrTheDefaultAsTheKeySays) {
    // Renaming makes the query itself fail, unlike the emptied table above, where the read
    // succeeds and finds nothing.
    db.exec("ALTER TABLE settings RENAME TO settings_gone");
    EXPECT_FALSE(run_async(read_setting(db.pool(), "acme", keys::company_iban)));
    // This flag is on by default, so a false here is the error and not the default.
    EXPECT_FALSE(run_async(read_setting(db.pool(), "acme", keys::smtp_starttls)));
    EXPECT_EQ(run_async(read_setting(db.pool(), "acme", keys::pdf_layout)), "modern");
    EXPECT_TRUE(run_async(read_setting(db.pool(), "acme", keys::enable_orders)));
    EXPECT_FALSE(run_async(read_setting(db.pool(), "acme", keys::recurring_auto)));
}

}  // namespace
}  // namespace quorvane::storage
