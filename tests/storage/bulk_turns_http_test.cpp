// A whole list that finds no turn of the pool's bulk readers within the acquire
// timeout: the server is busy, and says so as it does when a reply finds no room.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "http/app_state.hpp"
#include "storage/pool.hpp"
#include "support/log_capture.hpp"
#include "support/run_async.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

TEST(BulkTurnsHttp, AListThatFindsNoTurnInTimeIsAnsweredBusyWithAWarning) {
    LogCapture log;
    TestServer server([](web::StartupConfig& config) {
        config.single_user = true;
        config.pool_bulk_readers = 1;
        config.pool_acquire_timeout = 300ms;
    });
    const std::string list = "/api/v1/export/relations.csv";
    ASSERT_EQ(server.get(list).status, 200);

    // The one turn is held by a bulk read that waits for the test.
    std::promise<void> seated;
    std::promise<void> release;
    auto gate = release.get_future().share();
    auto holder = std::async(std::launch::async, [&] {
        return run_async(server.state().pool->bulk_read([&](storage::Connection&) -> storage::Result<void> {
            seated.set_value();
            gate.wait();
            return {};
        }));
    });
    seated.get_future().wait();
    const auto busy = server.get(list);
    release.set_value();
    EXPECT_TRUE(holder.get());

    EXPECT_EQ(busy.status, 503) << busy.body;
    EXPECT_EQ(key_of(busy), "error.server_busy");
    EXPECT_EQ(busy.header("retry-after"), "1");
    const auto text = log.text();
    EXPECT_NE(text.find("WARN quorvane_api: GET " + list + " answered 503: Server busy: "), std::string::npos) << text;
    EXPECT_EQ(text.find("ERROR "), std::string::npos) << text;

    // With the turn free again the list is read.
    EXPECT_EQ(server.get(list).status, 200);
}

}  // namespace
}  // namespace quorvane::testing
