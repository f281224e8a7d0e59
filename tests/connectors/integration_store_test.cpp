/*
 * Runs the integration store's queries against a temporary database, without the HTTP layer. The
 * tests start from two rows put in by the fixture, call a store function through run_async, which
 * hands back its result, and often read the row again to see what changed. Results have two
 * layers: the outer one says whether the database call worked, the inner one whether there was a
 * row or a value.
 */
#include "connectors/integration_store.hpp"

#include <gtest/gtest.h>

#include "storage/operations.hpp"
#include "support/temp_database.hpp"

namespace quorvane::connectors {
namespace {

using testing::run_async;
using testing::TempDatabase;

class IntegrationRowsTest : public ::testing::Test {
protected:
    // One row fills all the columns, the other leaves the nullable ones NULL and has zero for
    // active and interval, so both ways of reading a column are covered.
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
        // get_integration is handed to storage::read together with its arguments, while the other
        // store functions used here take the pool themselves.
        auto found = run_async(storage::read(db.pool(), get_integration, std::move(company), std::move(id)));
        // The message is evaluated just when the check fails, so error() is not touched on a good
        // result. A failed read is reported here and then returned as none.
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
    EXPECT_EQ(off->last_cursor, std::nullopt);
    EXPECT_EQ(off->last_sync_at, std::nullopt);
    EXPECT_EQ(off->last_status, std::nullopt);
    EXPECT_EQ(off->last_note, std::nullopt);
}

TEST_F(IntegrationRowsTest, AnotherCompanysIdGivesNone) {
    // The id exists, but under acme: company and id must both match.
    EXPECT_FALSE(get("beta", "int-full").has_value());
    EXPECT_FALSE(get("acme", "missing").has_value());
}

TEST_F(IntegrationRowsTest, RecordingARunKeepsTheCursorUnlessTheRunHasOne) {
    // This failed run carries no cursor, so the next run can go on from where the last good one
    // stopped.
    RunRecord run{.company_id = "acme",
                  .id = "run-1",
                  .integration_id = "int-full",
                  .started_at = "2025-02-01T10:00:00+00:00",
                  .finished_at = "2025-02-01T10:00:01.5+00:00",
                  .status = "error",
                  .note = "error.connector.unreachable"};
    ASSERT_TRUE(run_async(record_integration_run(db.pool(), run)).has_value());
    auto full = get("acme", "int-full");
    EXPECT_EQ(full->last_cursor, "cursor-9");
    EXPECT_EQ(full->last_status, "error");
    // The time comes from finished_at, not started_at, and moves forward after a failed run too.
    EXPECT_EQ(full->last_sync_at, "2025-02-01T10:00:01.5+00:00");

    run.id = "run-2";
    run.status = "ok";
    run.processed = 3;
    run.cursor = "cursor-10";
    run.note = std::nullopt;
    ASSERT_TRUE(run_async(record_integration_run(db.pool(), run)).has_value());
    EXPECT_EQ(get("acme", "int-full")->last_cursor, "cursor-10");

    // A run of an integration that is gone still leaves its row.
    run.id = "run-3";
    run.integration_id = "gone";
    ASSERT_TRUE(run_async(record_integration_run(db.pool(), run)).has_value());
    auto runs = run_async(list_integration_runs(db.pool(), "acme", "int-full", 50));
    ASSERT_TRUE(runs.has_value());
    ASSERT_EQ(runs->size(), 2u);
    // run-2 reuses the record of run-1 with the same times, so this also pins the order on a tie:
    // run-2 is listed first.
    EXPECT_EQ((*runs)[0].processed, 3);
    EXPECT_EQ((*runs)[0].note, std::nullopt);
    EXPECT_EQ(run_async(list_integration_runs(db.pool(), "acme", "gone", 50))->size(), 1u);
    EXPECT_EQ(run_async(list_integration_runs(db.pool(), "beta", "int-full", 50))->size(), 0u);
}

TEST_F(IntegrationRowsTest, AnIntegrationIsDueOnceItsIntervalHasPassed) {
    // Besides the ordinary intervals there is one integration that has not run yet, one with
    // interval 0, which is not run by the clock, and one whose last time cannot be read as a time;
    // the last two must not turn up as due.
    db.exec(
        "INSERT INTO integrations (company_id, id, provider, name, active, sync_interval_minutes, last_sync_at, "
        "created_at) VALUES "
        "('acme', 'never', 'mollie', 'N', 1, 5, NULL, 'x'),"
        "('acme', 'hourly', 'mollie', 'H', 1, 60, '2025-01-01T09:00:30.25+00:00', 'x'),"
        "('beta', 'daily', 'mollie', 'D', 1, 1440, '2025-01-01T23:50:00+00:00', 'x'),"
        "('beta', 'manual', 'mollie', 'M', 1, 0, NULL, 'x'),"
        "('beta', 'garbled', 'mollie', 'G', 1, 5, 'gisteren', 'x')");
    // Joins the due integrations as "company/id " in the order returned, so the order is checked
    // as well. The given time has a blank and no offset where the stored ones have a T, a fraction
    // and an offset, so comparing them as plain text would go wrong.
    const auto due_at = [&](std::string now) {
        auto due = run_async(due_integrations(db.pool(), std::move(now)));
        EXPECT_TRUE(due.has_value());
        std::string ids;
        for (const auto& d : *due) ids += d.company_id + "/" + d.id + " ";
        return ids;
    };
    // int-full (stored active 2, which this system never writes) and int-off are not active = 1.
    EXPECT_EQ(due_at("2025-01-01 09:59:59"), "acme/never ");
    // hourly last ran at 09:00:30.25, so its 60 minutes are over at 10:00:30.25: not yet due at
    // 10:00:29, due at 10:00:31.
    EXPECT_EQ(due_at("2025-01-01 10:00:29"), "acme/never ");
    EXPECT_EQ(due_at("2025-01-01 10:00:31"), "acme/never acme/hourly ");
    // daily ran at 23:50 the evening before. Twenty minutes later the date has changed but 1440
    // minutes have not passed; at exactly 23:50:00 the next day they have, and the limit itself
    // counts as due.
    EXPECT_EQ(due_at("2025-01-02 00:10:00"), "acme/never acme/hourly ");
    EXPECT_EQ(due_at("2025-01-02 23:50:00"), "acme/never acme/hourly beta/daily ");
}

TEST_F(IntegrationRowsTest, CredentialsAreReadAsStored) {
    // The text comes back still protected. A NULL column and a row of another company both give
    // none, so a caller cannot tell the two apart from this result.
    EXPECT_EQ(*run_async(get_integration_credentials(db.pool(), "acme", "int-full")), "enc:00");
    EXPECT_EQ(*run_async(get_integration_credentials(db.pool(), "acme", "int-off")), std::nullopt);
    EXPECT_EQ(*run_async(get_integration_credentials(db.pool(), "beta", "int-full")), std::nullopt);
}

}  // namespace
}  // namespace quorvane::connectors
