/*
 * Checks how a company's settings are read and written, against a temporary SQLite database. A
 * read tries the company's own row, then the row of company "default", then the fallback the
 * caller passed, while a storage failure comes back as an error instead of any of these. Writes go
 * through a transaction and are read back by SQL or by the same lookup. The on/off readings are
 * tested first as a plain function of text and default, then through stored rows.
 */
#include "storage/settings.hpp"

#include <gtest/gtest.h>

#include <future>

#include "storage/operations.hpp"
#include "storage/setting_reader.hpp"
#include "support/temp_database.hpp"

namespace quorvane::storage {
namespace {

using testing::run_async;
using testing::TempDatabase;

// GoogleTest builds a new fixture for each test, so rows that one test adds are not seen by the
// next.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cases rely on what is absent as much as on what is here: beta and gamma have no
        // rows, nobody has smtp_port, and only acme has company_name.
        db.exec(
            "INSERT INTO settings (company_id, key, value, description) VALUES "
            "('default', 'pdf_footer', 'shared footer', 'Footer on every PDF'),"
            "('default', 'smtp_host', 'mail.example', ''),"
            "('acme', 'pdf_footer', '', ''),"
            "('acme', 'company_name', 'Acme BV', '')");
    }

    Result<std::string> get(std::string company, std::string key, std::string fallback) {
        // Waits for the asynchronous read to finish and keeps its Result, so a storage error
        // reaches the test and has to be checked before the value is used.
        return run_async(read(db.pool(), get_setting, std::move(company), std::move(key), std::move(fallback)));
    }

    TempDatabase db;
};

TEST_F(SettingsTest, ReadsOwnRowThenDefaultCompanyThenCallersDefault) {
    struct Case {
        std::string company, key, fallback, expected;
    };
    const Case cases[] = {
        {"acme", "company_name", "x", "Acme BV"},
        // An empty own value is a value: no fallback to default's nor the caller's.
        {"acme", "pdf_footer", "caller", ""},
        {"beta", "pdf_footer", "caller", "shared footer"},
        {"beta", "smtp_host", "", "mail.example"},
        {"beta", "smtp_port", "587", "587"},
        {"default", "company_name", "caller", "caller"},
        {"default", "pdf_footer", "caller", "shared footer"},
        // Only the exact id "default" is the installation company.
        {"Default", "pdf_footer", "caller", "shared footer"},
        {"Default", "company_name", "caller", "caller"},
    };
    for (const auto& c : cases) {
        auto value = get(c.company, c.key, c.fallback);
        // Has to be an ASSERT, since the next line dereferences the value. The error message is
        // only evaluated when there is an error.
        ASSERT_TRUE(value.has_value()) << value.error().message;
        EXPECT_EQ(*value, c.expected) << c.company << "/" << c.key;
    }
}

TEST_F(SettingsTest, ValueStoredAsTextIsReturnedUntrimmed) {
    db.exec("INSERT INTO settings (company_id, key, value) VALUES ('acme', 'pdf_accent_color', '  #2563EB ')");
    // A failed read would show up as "error", which differs from the expected text.
    EXPECT_EQ(get("acme", "pdf_accent_color", "").value_or("error"), "  #2563EB ");
}

// An own value that another tool stored as bytes is the text of those bytes,
// never company default's value.
TEST_F(SettingsTest, AnOwnValueStoredAsBytesIsTheirTextNotAFallback) {
    // OR REPLACE because SetUp already stored a pdf_footer for default. The three candidates
    // differ, so a wrong fallback would show as "shared" or "caller".
    db.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('beta', 'pdf_footer', X'00FF'), "
            "('default', 'pdf_footer', 'shared')");
    auto value = get("beta", "pdf_footer", "caller");
    ASSERT_TRUE(value.has_value()) << value.error().message;
    // The length is given because the text starts with a NUL byte; without it the string would end
    // there and be empty.
    EXPECT_EQ(*value, std::string("\0\xFF", 2));
}

TEST(SettingsPool, ExhaustedPoolIsAnErrorNotAFallback) {
    // Short for the read below.
    TempDatabase db(PoolLimits{.max_connections = 1, .acquire_timeout = std::chrono::milliseconds(500)});
    // With this row a read that got a connection would return "mail.example", and one that hid the
    // error would return "fallback".
    db.exec("INSERT INTO settings (company_id, key, value) VALUES ('default', 'smtp_host', 'mail.example')");

    // Hold the only connection until the read has given up.
    std::promise<void> release;
    std::promise<void> holding;
    // The job keeps its connection for as long as it waits on the gate.
    db.pool().submit([gate = release.get_future().share(), &holding](Connection*, const StorageError*) {
        holding.set_value();
        gate.wait();
    });
    // Without this wait the read could take the connection before the job does, and succeed.
    holding.get_future().wait();
    auto value = run_async(read(db.pool(), get_setting, "acme", "smtp_host", "fallback"));
    // Only after the read has returned: opened earlier, the gate could free the connection within
    // the 500 ms and the read would not time out.
    release.set_value();

    ASSERT_FALSE(value.has_value()) << "read gave " << *value;
    EXPECT_EQ(value.error().kind, StorageError::Kind::pool_timeout);
}

TEST_F(SettingsTest, SetSettingUpsertsAndKeepsTheDescription) {
    ASSERT_TRUE(run_async(transaction(db.pool(), set_setting, "default", "pdf_footer", "new footer")).has_value());
    // In SQL, joining with NULL gives NULL, so this also fails if the write cleared the
    // description.
    EXPECT_EQ(db.scalar("SELECT value || '|' || description FROM settings "
                        "WHERE company_id = 'default' AND key = 'pdf_footer'"),
              "new footer|Footer on every PDF");

    ASSERT_TRUE(run_async(transaction(db.pool(), set_setting, "gamma", "pdf_layout", "compact")).has_value());
    // The same write again must find the first one's row: the count below stays 1.
    ASSERT_TRUE(run_async(transaction(db.pool(), set_setting, "gamma", "pdf_layout", "compact")).has_value());
    EXPECT_EQ(db.scalar("SELECT count(*) || '|' || max(value) || '|' || max(description) FROM settings "
                        "WHERE company_id = 'gamma' AND key = 'pdf_layout'"),
              "1|compact|");
    EXPECT_EQ(get("gamma", "pdf_layout", "modern").value_or("error"), "compact");
}

TEST_F(SettingsTest, WritingTheEmptyTextDoesNotRestoreTheFallback) {
    // Beta had no row and read default's "mail.example"; the empty row written here now comes
    // first.
    ASSERT_TRUE(run_async(transaction(db.pool(), set_setting, "beta", "smtp_host", "")).has_value());
    EXPECT_EQ(get("beta", "smtp_host", "caller").value_or("error"), "");
}

TEST(SettingFlags, TwoReadingsFixedByTheDefault) {
    struct Case {
        std::string_view text;
        bool default_on, on;
    };
    // The default picks the one word that counts, compared case and all: "0" stays on when the
    // default is on, and "1" stays off when it is off.
    const Case cases[] = {
        // smtp_starttls, enable_quotes, enable_orders: on unless exactly "false".
        {"true", true, true},
        {"false", true, false},
        {"False", true, true},
        {"FALSE", true, true},
        {"0", true, true},
        {"no", true, true},
        {"", true, true},
        // recurring_auto, dunning_auto: on only when exactly "true".
        {"true", false, true},
        {"True", false, false},
        {"TRUE", false, false},
        {"yes", false, false},
        {"1", false, false},
        {"", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(setting_is_on(c.text, c.default_on), c.on) << '"' << c.text << "\" default_on=" << c.default_on;
}

TEST_F(SettingsTest, UnsetFlagsReadAsTheirDefault) {
    namespace keys = records::setting_keys;
    // Neither acme nor default has a row for these two keys, so the results come from the keys'
    // own defaults.
    EXPECT_EQ(run_async(read_setting(db.pool(), "acme", keys::enable_quotes)), true);
    EXPECT_EQ(run_async(read_setting(db.pool(), "acme", keys::dunning_auto)), false);
    // Flags take the same path as texts: acme has no dunning_auto and reads default's "true",
    // while its own "no" for smtp_starttls is not "false" and so leaves that flag on.
    db.exec(
        "INSERT INTO settings (company_id, key, value) VALUES ('default', 'dunning_auto', 'true'),"
        "('acme', 'smtp_starttls', 'no')");
    EXPECT_EQ(run_async(read_setting(db.pool(), "acme", keys::dunning_auto)), true);
    EXPECT_EQ(run_async(read_setting(db.pool(), "acme", keys::smtp_starttls)), true);
}

}  // namespace
}  // namespace quorvane::storage
