// The scheduler's synchronisation step on a freshly started server: due
// integrations run at the first tick and are recorded like manual runs, a manual
// run at the same moment books nothing twice, and the log says what happened.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "provider_fake.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

// Lets the scheduler of a new server sync a due integration while a manual sync of the same one
// overlaps it. Both runs read these two orders from one fake shop, so the database must end with
// two invoices but two run records. Two other integrations share a second fake that must receive
// nothing. The order of steps matters: hold the shop, wait for the scheduled request, start the
// manual run, release, join, and only then count.
constexpr const char* orders = R"([
  {"id": 7, "number": "7", "date_modified_gmt": "2024-05-01T08:00:00", "billing": {"email": "a@example.nl"},
   "line_items": [{"name": "Thee", "quantity": 1, "price": 10, "subtotal": "10.00", "subtotal_tax": "2.10"}]},
  {"id": 8, "number": "8", "date_modified_gmt": "2024-05-01T09:00:00", "billing": {"email": "b@example.nl"},
   "line_items": [{"name": "Pot", "quantity": 2, "price": 5, "subtotal": "10.00", "subtotal_tax": "2.10"}]}
])";

TEST(ScheduledSyncTest, TheFirstTickRunsDueIntegrationsAndAManualRunAtOnceBooksNothingTwice) {
    LogCapture log;
    ProviderFake shop(json_answer(200, orders));
    ProviderFake idle(json_answer(200, "[]"));
    TestServer server([](web::StartupConfig& c) { c.single_user = true; });
    const auto create = [&](const ProviderFake& fake, const std::string& extra) {
        auto res = server.post_json(
            "/api/v1/integrations",
            fmt::format(R"({{"provider":"woocommerce","name":"W","config":{{"base_url":"{}"}},{}}})", fake.base(), extra));
        EXPECT_EQ(res.status, 200) << res.body;
        return res.json().at("id").get<std::string>();
    };
    // Never synced and with a positive interval, so due at once. The next two are not: one has
    // interval 0, the other is inactive.
    const auto due = create(shop, R"("sync_interval_minutes":5)");
    create(idle, R"("sync_interval_minutes":0)");
    create(idle, R"("sync_interval_minutes":5,"active":false)");

    // Holding the answer keeps the scheduled run unfinished until the manual one has started;
    // without it the runs might simply follow each other.
    shop.receiver().hold();
    ASSERT_GE(shop.receiver().wait_for(1).size(), 1u) << "the first tick did not run the due integration";
    std::thread manual([&] {
        auto res = server.post_json("/api/v1/integrations/" + due + "/sync", "{}");
        EXPECT_EQ(res.body, R"({"note":"2 orders","processed":2,"skipped":0,"status":"synced"})");
    });
    // A fixed pause that gives the manual request time to reach the server while the shop is still
    // held.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shop.receiver().release();
    manual.join();

    EXPECT_EQ(server.scalar("SELECT COUNT(*) FROM invoices"), "2");
    EXPECT_EQ(server.scalar("SELECT COUNT(*) FROM integration_runs WHERE integration_id = ?1 AND status = 'ok'", {due}),
              "2");
    // The later date_modified_gmt of the two orders, taken over as text.
    EXPECT_EQ(server.scalar("SELECT last_cursor FROM integrations WHERE id = ?1", {due}), "2024-05-01T09:00:00");
    EXPECT_EQ(idle.requests().size(), 0u);
    const std::string line = fmt::format("scheduler: woocommerce sync default/{}: 2 orders", due);
    // Polled, because the scheduler logs from its own thread and the line may come after the rows.
    EXPECT_TRUE(eventually([&] { return log.text().find(line) != std::string::npos; })) << log.text();
}

}  // namespace
}  // namespace quorvane::testing
