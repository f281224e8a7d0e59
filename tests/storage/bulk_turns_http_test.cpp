// A whole list that finds no turn of the pool's bulk readers within the acquire
// timeout: the server is busy, and says so as it does when a reply finds no room.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/held_bulk_turn.hpp"
#include "http/app_state.hpp"
#include "support/log_capture.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

// A server with one turn for bulk reads, which waits 300 ms for one.
void one_bulk_turn(web::StartupConfig& config) {
    config.single_user = true;
    config.pool_bulk_readers = 1;
    config.pool_acquire_timeout = 300ms;
}

// `count` relations of `company`, written straight into the file.
void seed_relations(TestServer& server, const std::string& company, int count) {
    server.exec(fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                            "INSERT INTO relations (company_id, id, name) SELECT ?1, printf('R%04d', i), "
                            "'Klant ' || i FROM n",
                            count),
                {company});
}

TEST(BulkTurnsHttp, AListThatFindsNoTurnInTimeIsAnsweredBusyWithAWarning) {
    LogCapture log;
    TestServer server(one_bulk_turn);
    // A list long enough to take a seat.
    seed_relations(server, "default", 1000);
    const std::string list = "/api/v1/export/relations.csv";
    ASSERT_EQ(server.get(list).status, 200);

    // The one turn is held by a bulk read that waits for the test.
    HeldBulkTurn held(*server.state().pool, "large");
    const auto busy = server.get(list);
    EXPECT_TRUE(held.let_go());

    EXPECT_EQ(busy.status, 503) << busy.body;
    EXPECT_EQ(key_of(busy), "error.server_busy");
    EXPECT_EQ(busy.header("retry-after"), "1");
    const auto text = log.text();
    EXPECT_NE(text.find("WARN quorvane_api: GET " + list + " answered 503: Server busy: "), std::string::npos) << text;
    EXPECT_EQ(text.find("ERROR "), std::string::npos) << text;

    // With the turn free again the list is read.
    EXPECT_EQ(server.get(list).status, 200);
}

// A list of few rows is read as a plain read: it is answered while long reads
// hold every turn; a list of many rows waits for a turn like any long read.
TEST(BulkTurnsHttp, AShortListIsAnsweredWhileLongReadsHoldEveryTurn) {
    TestServer server(one_bulk_turn);
    seed_relations(server, "small", 1);
    seed_relations(server, "large", 1000);
    HeldBulkTurn held(*server.state().pool, "large");
    const struct {
        std::string list;
        int status;
    } cases[] = {
        {"/api/v1/relations?company_id=small", 200},
        {"/api/v1/catalog?company_id=small", 200},
        {"/api/v1/invoices?company_id=small", 200},
        {"/api/v1/dunning/overdue?company_id=small", 200},
        {"/api/v1/bankimport/entries?company_id=small", 200},
        {"/api/v1/bankimport/open-invoices?company_id=small", 200},
        {"/api/v1/relations?company_id=large", 503},
    };
    for (const auto& c : cases) {
        const auto res = server.get(c.list);
        EXPECT_EQ(res.status, c.status) << c.list << ": " << res.body.substr(0, 100);
    }
}

}  // namespace
}  // namespace quorvane::testing
