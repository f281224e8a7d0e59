// Listing and creating companies through the real server, and the id clash of
// the creation in the service beneath it.
#include "access/company_service.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "dunning/service.hpp"
#include "storage/pool.hpp"
#include "support/test_server.hpp"
#include "support/run_async.hpp"
#include "http/app_state.hpp"

namespace quorvane::testing {
namespace {

// Each test in this fixture talks to one server shared by the suite, so companies created by one
// test stay for the later ones. Tests that need exact contents start a server of their own; the
// others compare the company count before and after. The administrator's session is made anew for
// each test.
class CompaniesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new TestServer(); }
    static void TearDownTestSuite() { delete server_; }
    void SetUp() override { admin_ = session(server_->login()); }

    static HttpResult create(const std::string& body, const Headers& headers) {
        return server_->post_json("/api/v1/companies", body, headers);
    }
    static std::string company_count() { return server_->scalar("SELECT COUNT(*) FROM companies"); }
    // Joins a company's levels as "id:ordinal:cost_mode", put in ordinal order by the subquery
    // before group_concat sees them. Without any level the aggregate is SQL NULL, which comes back
    // as the text "NULL".
    static std::string levels_of(const std::string& company) {
        return server_->scalar(
            "SELECT group_concat(id || ':' || ordinal || ':' || cost_mode, ' ') FROM "
            "(SELECT * FROM dunning_levels WHERE company_id = ?1 ORDER BY ordinal)",
            {company});
    }

    static TestServer* server_;
    Headers admin_;
};
TestServer* CompaniesTest::server_ = nullptr;

TEST_F(CompaniesTest, AFreshInstallationListsOnlyDefault) {
    // The shared server may already hold companies of other tests, and this body is compared
    // whole.
    TestServer fresh;
    auto res = fresh.get("/api/v1/companies", session(fresh.login()));
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, R"({"items":[{"id":"default","name":"Mijn bedrijf"}]})");
}

TEST_F(CompaniesTest, CreatedWithTrimmedNameAndTheDefaultLadder) {
    auto res = create(R"({"name":"  Acme  "})", admin_);
    ASSERT_EQ(res.status, 200);
    // regex_match must cover the whole body, so an extra field, another field order or an id of a
    // different length fails.
    EXPECT_TRUE(
        std::regex_match(res.body, std::regex(R"(\{"id":"adm-[0-9a-f]{8}","name":"Acme","status":"created"\})")))
        << res.body;
    const auto id = res.json().at("id").get<std::string>();
    EXPECT_EQ(server_->scalar("SELECT name FROM companies WHERE id = ?1", {id}), "Acme");
    EXPECT_EQ(levels_of(id), "0001:1:none 0002:2:fixed 0003:3:wik");
    // The counter stands at the number of the last seeded level, 3 for 0003.
    EXPECT_EQ(server_->scalar("SELECT current FROM sequences WHERE company_id = ?1 AND name = 'dunning_level'", {id}),
              "3");

    // Names need not be unique: the same name once trimmed gives a second company with an id of
    // its own.
    auto again = create(R"({"name":"Acme"})", admin_);
    EXPECT_NE(again.json().at("id"), id);
}

TEST_F(CompaniesTest, BlankNamesAreRefusedAndWriteNothing) {
    const auto before = company_count();
    // In the third body the escapes reach the server as JSON, so its parser yields a tab and
    // U+3000, the ideographic space. Trimming has to know more than ASCII blanks.
    for (const char* body : {R"({"name":""})", R"({"name":"   "})", R"({"name":"\t\u3000"})"}) {
        auto res = create(body, admin_);
        EXPECT_EQ(res.status, 400) << body;
        EXPECT_EQ(res.body, R"({"error_key":"error.company.name_required"})") << body;
    }
    EXPECT_EQ(company_count(), before);
}

TEST_F(CompaniesTest, OnlyAdministratorsCreateAndTheBodyIsReadFirst) {
    server_->post_json("/api/v1/users", R"({"username":"clerk","password":"password1"})", admin_);
    const auto clerk = session(server_->login("clerk", "password1"));
    const auto before = company_count();
    EXPECT_EQ(create(R"({"name":"X"})", clerk).body, R"({"error_key":"error.forbidden"})");
    // The same clerk gets 422 here and not the refusal above: the missing name is noticed before
    // the role is looked at.
    EXPECT_EQ(create("{}", clerk).status, 422);
    EXPECT_EQ(create(R"({"name":"X"})", {}).body, R"({"error_key":"error.unauthorized"})");
    EXPECT_EQ(company_count(), before);
    // Listing is open to every session.
    EXPECT_EQ(server_->get("/api/v1/companies", clerk).status, 200);
}

TEST_F(CompaniesTest, ListedByNameInByteOrderWithoutSystem) {
    TestServer fresh;
    const auto admin = session(fresh.login());
    for (const char* name : {"beta", "Alpha", "alpha", "Zulu", "9 Nine"})
        ASSERT_EQ(fresh.post_json("/api/v1/companies", nlohmann::json{{"name", name}}.dump(), admin).status, 200);
    const auto listed = fresh.get("/api/v1/companies", admin).json();
    std::vector<std::string> names;
    for (const auto& item : listed.at("items")) names.push_back(item.at("name"));
    // Capitals sort before small letters, so "Zulu" (0x5A) precedes "alpha" (0x61), and the digit
    // 0x39 comes first. Comparing the whole list also shows that no other company is listed.
    EXPECT_EQ(names, (std::vector<std::string>{"9 Nine", "Alpha", "Mijn bedrijf", "Zulu", "alpha", "beta"}));
}

TEST_F(CompaniesTest, ATakenIdIsReplacedByANewOne) {
    // Calls the service directly on the running server's pool, because only there can the test
    // choose the ids.
    auto& pool = *server_->state().pool;
    std::vector<std::string> ids{"default", "adm-clash001"};
    // Gives "default" first, then "adm-clash001" for each later call: the index is held at the
    // last entry, so further calls stay within the list.
    auto next = [&ids, i = std::size_t{0}]() mutable { return ids[std::min(i++, ids.size() - 1)]; };
    auto created = run_async(access::add_company(pool, "Clash", dunning::seed_default_levels, next));
    ASSERT_TRUE(created.has_value()) << created.error().text;
    EXPECT_EQ(created->id, "adm-clash001");
    // The company that held the id is untouched.
    EXPECT_EQ(server_->scalar("SELECT name FROM companies WHERE id = 'default'"), "Mijn bedrijf");
    // The attempt under the taken id must not have added levels to its owner.
    EXPECT_EQ(levels_of("default"), "0001:1:none 0002:2:fixed 0003:3:wik");
    EXPECT_EQ(levels_of("adm-clash001"), "0001:1:none 0002:2:fixed 0003:3:wik");
}

TEST_F(CompaniesTest, AnIdSourceThatNeverGivesAFreeIdEndsInAnErrorAndWritesNothing) {
    const auto before = company_count();
    // Each call gives the same taken id, so creation has to stop trying at some point; otherwise
    // this call would never return.
    auto created = run_async(access::add_company(*server_->state().pool, "Never", dunning::seed_default_levels,
                                                 [] { return std::string("default"); }));
    EXPECT_FALSE(created.has_value());
    EXPECT_EQ(company_count(), before);
}

// The seeding handed in runs in the transaction of the company row: when it fails,
// neither the row nor anything it wrote before failing stays.
TEST_F(CompaniesTest, AFailedSeedingLeavesNoCompanyBehind) {
    const auto before = company_count();
    auto seed_then_fail = [](storage::Connection& conn, std::string_view company) -> storage::Result<void> {
        // Runs the real seeding first, so that there are rows to roll back. An error of its own is
        // passed on, and the text check below tells it from the deliberate failure.
        if (auto seeded = dunning::seed_default_levels(conn, company); !seeded) return seeded;
        return storage::storage_error(storage::StorageError::Kind::other, "seeding failed");
    };
    auto created = run_async(access::add_company(*server_->state().pool, "Half", seed_then_fail,
                                                 [] { return std::string("adm-half0001"); }));
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().text, "seeding failed");
    EXPECT_EQ(company_count(), before);
    // "NULL" means that no level row is left.
    EXPECT_EQ(levels_of("adm-half0001"), "NULL");
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM sequences WHERE company_id = 'adm-half0001'"), "0");
}

TEST(CompaniesSingleUser, CreatedWithoutASession) {
    // The callback changes the configuration the server starts with; the request then carries no
    // session header at all.
    TestServer server([](web::StartupConfig& config) { config.single_user = true; });
    EXPECT_EQ(server.post_json("/api/v1/companies", R"({"name":"Kiosk BV"})").status, 200);
}

}  // namespace
}  // namespace quorvane::testing
