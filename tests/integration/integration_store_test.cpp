/*
 * Checks how get_integration turns stored rows into Integration values. SetUp inserts two rows of
 * one company directly with SQL, one with its optional columns filled and one with them NULL, and
 * the tests read them through the get helper, which waits for the asynchronous call and unwraps
 * its result. The expected values repeat the SQL literals, so the two must change together.
 */
#include "integration/integration_store.hpp"

#include <gtest/gtest.h>

#include "support/temp_database.hpp"

namespace quorvane::integration {
namespace {

using testing::run_async;
using testing::TempDatabase;

class IntegrationRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        db.exec(
            "INSERT INTO integrations (company_id, id, provider, name, config_json, credentials_enc, active, "
            "sync_interval_minutes, last_cursor, last_sync_at, last_status, last_note, created_at) VALUES "
            "('acme', 'int-full', 'woocommerce', 'Webshop', '{\"url\":\"https://shop\"}', 'enc:00', 2, 15, "
            "  'cursor-9', '2025-01-01T10:00:00+00:00', 'ok', 'synced 3', '2024-12-31T09:00:00+00:00'),"
            "('acme', 'int-off', 'shopify', 'Oud', '{}', NULL, 0, 0, NULL, NULL, NULL, NULL, "
            "  '2024-01-01T00:00:00+00:00')");
    }

    std::optional<Integration> get(std::string company, std::string id) {
        // A failed query and a missing row differ: the first fails the expectation with its
        // message, the second is a success holding an empty optional. After a failure value_or
        // also gives an empty optional, so the caller's own check still works.
        auto found = run_async(get_integration(db.pool(), std::move(company), std::move(id)));
        EXPECT_TRUE(found.has_value()) << found.error().message;
        return found.value_or(std::nullopt);
    }

    TempDatabase db;
};

TEST_F(IntegrationRowsTest, ReadsEveryFieldOfTheRow) {
    auto full = get("acme", "int-full");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->id, "int-full");
    EXPECT_EQ(full->provider, "woocommerce");
    EXPECT_EQ(full->name, "Webshop");
    EXPECT_EQ(full->config_json, R"({"url":"https://shop"})");
    EXPECT_TRUE(full->active);  // stored 2: any value but 0 is active
    EXPECT_EQ(full->sync_interval_minutes, 15);
    EXPECT_EQ(full->last_cursor, "cursor-9");
    EXPECT_EQ(full->last_sync_at, "2025-01-01T10:00:00+00:00");
    EXPECT_EQ(full->last_status, "ok");
    EXPECT_EQ(full->last_note, "synced 3");
    EXPECT_EQ(full->created_at, "2024-12-31T09:00:00+00:00");
}

TEST_F(IntegrationRowsTest, NullColumnsReadAsNoneAndZeroAsInactive) {
    auto off = get("acme", "int-off");
    ASSERT_TRUE(off.has_value());
    EXPECT_FALSE(off->active);
    // Comparing with nullopt tells NULL from an empty string, which would be a set value.
    EXPECT_EQ(off->last_cursor, std::nullopt);
    EXPECT_EQ(off->last_sync_at, std::nullopt);
    EXPECT_EQ(off->last_status, std::nullopt);
    EXPECT_EQ(off->last_note, std::nullopt);
}

TEST_F(IntegrationRowsTest, AnotherCompanysIdGivesNone) {
    // The id exists but under acme, so only the company can make this lookup miss.
    EXPECT_FALSE(get("beta", "int-full").has_value());
    EXPECT_FALSE(get("acme", "missing").has_value());
}

}  // namespace
}  // namespace quorvane::integration
