// A company of few documents beside another company's long reads: its reports,
// dashboard figures and exports are plain reads over what they cover, so they
// never wait for the seats of the pool's long reads; a report over many
// documents takes a seat like any long read.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "http/app_state.hpp"
#include "storage/pool.hpp"
#include "support/eventually.hpp"
#include "support/held_bulk_turn.hpp"
#include "support/sample_values.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

// Two seats for long reads, as the server has by default; a read that finds none
// gives up after 10 s (a plain read never waits that long for a connection).
void two_seats(web::StartupConfig& config) {
    config.single_user = true;
    config.pool_bulk_readers = 2;
    config.pool_acquire_timeout = 10s;
}

// Three invoices of company "small", made and finalized through the API, one of
// them past its due date.
void seed_small(TestServer& server) {
    server.exec("INSERT INTO relations (company_id, id, name) VALUES ('small', 'R1', 'Klant')");
    for (const auto& due : {day(-40), day(10), day(20)}) {
        const auto made = server.post_json(
            "/api/v1/invoices?company_id=small",
            fmt::format(
                R"({{"relation_id":"R1","issue_date":"{}","due_date":"{}","lines":[)"
                R"({{"line_nr":1,"description":"Werk","quantity":"2","unit_price":"50.00","vat":"standard"}}]}})",
                day(-50), due));
        ASSERT_EQ(made.status, 200) << made.body;
        const auto id = made.json().at("id").get<std::string>();
        ASSERT_EQ(server.post_json("/api/v1/invoices/" + id + "/finalize?company_id=small", "").status, 200);
    }
}

// 1,000 finalized invoices of company "large", issued today, each of one line,
// written straight into the file.
void seed_large(TestServer& server) {
    const std::string n = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) ";
    server.exec("INSERT INTO relations (company_id, id, name) VALUES ('large', 'R1', 'Klant')");
    server.exec(
        n + "INSERT INTO invoices (company_id, id, number, relation_id, issue_date, due_date, currency, status, "
            "prices_include_vat, kind) SELECT 'large', printf('L%05d', i), printf('2025-%05d', i), 'R1', ?1, "
            "?1, 'EUR', 'open', 0, 'invoice' FROM n",
        {day()});
    server.exec(n +
                "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, unit_price, vat, "
                "line_type) SELECT 'large', printf('L%05d', i), 1, 'Werk', '1', '100.00', 'standard', 'item' FROM n");
}

TEST(LongReadsHttp, ASmallCompanysViewsAreAnsweredWhileAnotherCompanysLongReadsHoldEverySeat) {
    TestServer server(two_seats);
    seed_small(server);
    seed_large(server);
    const std::vector<std::string> views = {
        "/api/v1/dashboard/summary",   "/api/v1/dashboard/revenue",   "/api/v1/dashboard/top-customers",
        "/api/v1/dashboard/liquidity", "/api/v1/reports/revenue",     "/api/v1/reports/vat",
        "/api/v1/reports/open-items",  "/api/v1/export/invoices.csv", "/api/v1/export/relations.csv",
        "/api/v1/catalog/export.csv",  "/api/v1/dunning/overdue",
    };
    const auto of_small = [](const std::string& view) { return view + "?company_id=small"; };
    std::vector<HttpResult> alone;
    for (const auto& view : views) {
        alone.push_back(server.get(of_small(view)));
        EXPECT_EQ(alone.back().status, 200) << view << ": " << alone.back().body.substr(0, 200);
    }

    auto& pool = *server.state().pool;
    HeldBulkTurn first(pool, "large");
    HeldBulkTurn second(pool, "large");
    for (std::size_t i = 0; i < views.size(); ++i) {
        SCOPED_TRACE(views[i]);
        const auto beside = server.get(of_small(views[i]));
        EXPECT_EQ(beside.status, 200) << beside.body.substr(0, 200);
        EXPECT_EQ(beside.body, alone[i].body);
    }

    // The large company's report goes through its 1,000 documents: it waits for a
    // seat, and is answered once one comes free.
    auto large = std::async(std::launch::async, [&] { return server.get("/api/v1/reports/revenue?company_id=large"); });
    ASSERT_TRUE(eventually([&] { return pool.bulk_seats().waiting == 1; }, 60s));
    EXPECT_TRUE(first.let_go());
    const auto answered = large.get();
    EXPECT_EQ(answered.status, 200) << answered.body.substr(0, 200);
    EXPECT_TRUE(second.let_go());
}

}  // namespace
}  // namespace quorvane::testing
