// The seeding of a start as a whole: what a fresh database gets from each area,
// and that a second start adds and changes nothing.
#include "api/seeding.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "auth/password.hpp"
#include "support/log_capture.hpp"
#include "support/temp_database.hpp"

namespace quorvane::api {
namespace {

using testing::LogCapture;
using testing::TempDatabase;

// The seeding steps of a start, in their order.
void seed_like_start(TempDatabase& db, std::optional<std::string> env_password = std::nullopt) {
    // The directory given here is where password_file() looks, so the two must stay in step. Both
    // tests leave env_password unset and so exercise the generated password. The streamed error is
    // evaluated only when the expectation fails, so it is read only when there is one.
    auto seeded = seed_database(db.pool(), {std::move(env_password), db.file().parent_path(), false});
    EXPECT_TRUE(seeded) << seeded.error().message << ": " << seeded.error().detail;
}

std::filesystem::path password_file(TempDatabase& db) { return db.file().parent_path() / "initial-admin-password"; }

// Binary mode keeps the bytes as written, including the final newline the test checks. A file that
// cannot be opened reads as an empty string, which then fails the caller's pattern.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Gives one text per company, with levels separated by ' ; ' and columns by '|'. A NULL in any
// column makes that level's whole row NULL, and group_concat skips it, so the level would be
// missing from the text.
std::string levels(TempDatabase& db, std::string_view company) {
    return db.scalar(
        "SELECT group_concat(row, ' ; ') FROM (SELECT id || '|' || ordinal || '|' || name || '|' || days_after_due || "
        "'|' || cost_mode || '|' || fixed_amount || '|' || include_interest || '|' || interest_rate || '|' || active "
        "AS row FROM dunning_levels WHERE company_id = ?1 ORDER BY id)",
        {company});
}

// A verification that fails with an error and one that finds a mismatch both give false; the
// result is read only after the first check.
bool password_matches(std::string_view password, const std::string& hash) {
    auto ok = auth::verify_password(password, hash);
    return ok && *ok;
}

TEST(Seeding, FreshDatabaseGetsCompaniesSettingsLevelsAndAdmin) {
    TempDatabase db;
    LogCapture log;
    seed_like_start(db);

    EXPECT_EQ(db.scalar("SELECT group_concat(id || '|' || name, ',') FROM (SELECT * FROM companies ORDER BY id)"),
              "default|Mijn bedrijf,system|system");

    // The rowid order of a fresh table is the order of insertion, so this pins the sequence in
    // which the keys are seeded as well as their names.
    EXPECT_EQ(db.scalar("SELECT group_concat(key) FROM (SELECT key FROM settings WHERE company_id = 'default' "
                        "ORDER BY rowid)"),
              "default_currency,payment_term_days,invoice_number_prefix,legal_form,vat_prices_include,"
              "company_address,company_postcode_city,company_vat,company_kvk,company_iban,company_email,pdf_layout,"
              "pdf_accent_color,pdf_footer,pdf_renderer,nodl_url,nodl_api_token,ledger_enabled,ledger_url,"
              "ledger_api_token,smtp_host,smtp_port,smtp_username,smtp_password,smtp_from_email,smtp_from_name,"
              "smtp_starttls,scheduler_interval_secs,recurring_auto,dunning_auto,payment_provider,mollie_api_key,"
              "stripe_api_key,payment_return_url");
    // Counted over all companies: 34 is the length of the list above, so the system company has no
    // settings of its own.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM settings"), "34");
    // An empty value is allowed, a NULL one is not.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM settings WHERE value IS NULL OR description = ''"), "0");
    // Each expected text is value|description, so one that starts with '|' stands for an empty
    // value.
    const std::vector<std::pair<std::string, std::string>> samples = {
        {"default_currency", "EUR|Default currency for new documents (ISO 4217)"},
        {"invoice_number_prefix", "|Optional prefix for invoice numbers"},
        {"pdf_layout", "modern|Invoice PDF layout: modern | klassiek | compact"},
        {"pdf_accent_color", "#2563EB|Accent color (hex) for the built-in PDF"},
        {"nodl_url", "http://127.0.0.1:8787|nodl-serve base URL (external NODL document engine)"},
        {"company_postcode_city", "|Supplier postcode + city (shown on documents)"},
        {"smtp_starttls", "true|Use STARTTLS for SMTP"},
        {"scheduler_interval_secs", "3600|Background scheduler interval in seconds"},
        {"payment_provider", "none|Online payment provider: none | mollie | stripe"},
        {"payment_return_url", "|URL the customer returns to after paying"},
    };
    for (const auto& [key, expected] : samples)
        EXPECT_EQ(db.scalar("SELECT value || '|' || description FROM settings WHERE key = ?1", {key}), expected);

    // In the order of levels(), the second entry reads: id 0002, ordinal 2, Aanmaning, 21 days
    // after the due date, cost mode fixed, amount 15, no interest, rate 0, active.
    EXPECT_EQ(levels(db, "default"),
              "0001|1|Betalingsherinnering|7|none|0|0|0|1 ; 0002|2|Aanmaning|21|fixed|15|0|0|1 ; "
              "0003|3|Laatste sommatie|35|wik|0|1|8|1");
    // The sequence must stand at the last seeded id, 0003, so that numbering and rows agree.
    EXPECT_EQ(db.scalar("SELECT current FROM sequences WHERE company_id = 'default' AND name = 'dunning_level'"), "3");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM dunning_levels WHERE company_id = 'system'"), "0");

    EXPECT_EQ(db.scalar("SELECT count(*) FROM users"), "1");
    // Without ifnull the NULL email would turn the whole concatenated text into NULL.
    EXPECT_EQ(db.scalar("SELECT username || '|' || ifnull(email, 'NULL') || '|' || active FROM users"), "admin|NULL|1");
    // A version 4 UUID without hyphens: 12 + 1 + 3 + 1 + 15 = 32 hex digits, with the version
    // digit 4 in 13th place and the variant digit, 8 to b, in 17th.
    EXPECT_TRUE(std::regex_match(db.scalar("SELECT id FROM users"),
                                 std::regex("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$")));
    EXPECT_EQ(db.scalar("SELECT g.id || '|' || g.name FROM groups g JOIN user_groups m ON m.group_id = g.id "
                        "JOIN users u ON u.id = m.user_id"),
              "admin|Admin");
    const auto hash = db.scalar("SELECT password_hash FROM users");
    // Pins the algorithm and its cost: 19456 KiB of memory, 2 passes and 1 lane. Changing the
    // hashing parameters means changing this prefix too.
    EXPECT_TRUE(hash.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << hash;

    // The generated password is in an owner-only file, not in the log.
    const auto file = password_file(db);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions to compare.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    const auto content = read_file(file);
    // Sixteen bytes in base64 without padding take 22 characters. The first 21 carry 126 of the
    // 128 bits, so the last holds 2 bits followed by four zeros, which leaves only A, Q, g or w.
    // Stopping here also protects the substr below.
    ASSERT_TRUE(std::regex_match(content, std::regex("^[A-Za-z0-9+/]{21}[AQgw]\n$"))) << content;
    const auto password = content.substr(0, 22);
    EXPECT_TRUE(password_matches(password, hash));
    const auto text = log.text();
    EXPECT_EQ(text.find(password), std::string::npos) << text;
    // The warning names the file that holds the password, so whoever starts the server can find
    // it.
    EXPECT_NE(
        text.find(" WARN quorvane: Eerste start: admin-account aangemaakt — gebruiker 'admin', wachtwoord staat in " +
                  file.string()),
        std::string::npos)
        << text;
}

TEST(Seeding, SecondStartAddsNothingAndChangesNothing) {
    TempDatabase db;
    seed_like_start(db);
    // Id and hash together show whether the user was replaced or given another password, which a
    // count of users would miss.
    const auto admin = db.scalar("SELECT id || password_hash FROM users");
    // Changes a setting's value, another's description, a company name and a level name, so a
    // second seeding that overwrites any of these is noticed.
    db.exec(
        "UPDATE settings SET value = '2525' WHERE company_id = 'default' AND key = 'smtp_port';"
        "UPDATE settings SET description = 'eigen tekst' WHERE key = 'smtp_host';"
        "UPDATE companies SET name = 'Eigen naam' WHERE id = 'default';"
        "UPDATE dunning_levels SET name = 'Herinnering' WHERE id = '0001';");

    // Set up after the first start, which does log the admin-account message that must be absent
    // from the second.
    LogCapture log;
    seed_like_start(db);
    EXPECT_EQ(log.text().find("admin-account"), std::string::npos) << log.text();
    EXPECT_EQ(db.scalar("SELECT count(*) FROM companies"), "2");
    EXPECT_EQ(db.scalar("SELECT name FROM companies WHERE id = 'default'"), "Eigen naam");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM settings"), "34");
    EXPECT_EQ(db.scalar("SELECT value FROM settings WHERE key = 'smtp_port'"), "2525");
    EXPECT_EQ(db.scalar("SELECT description FROM settings WHERE key = 'smtp_host'"), "eigen tekst");
    // The renamed level stays and the other two keep their seeded names, with no fourth added.
    EXPECT_EQ(db.scalar("SELECT group_concat(id || name) FROM dunning_levels"),
              "0001Herinnering,0002Aanmaning,0003Laatste sommatie");
    EXPECT_EQ(db.scalar("SELECT id || password_hash FROM users"), admin);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM user_groups"), "1");
}

}  // namespace
}  // namespace quorvane::api
