// The running server's writes in groups: many finalizes at once keep the series of
// document numbers gap-free, each number given once.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "drafts.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

// Seeds one company with drafts, finalizes them from parallel client threads over HTTP, then
// checks the numbers in the replies against the sequence and invoice tables. The threads are
// joined before their results are read.
void single_user_mode(web::StartupConfig& config) { config.single_user = true; }

TEST(WriteGroupsHttp, TwoThousandParallelFinalizesGiveAGapFreeSeries) {
    constexpr int drafts = 2000;
    constexpr int clients = 32;
    TestServer server(single_user_mode);
    seed_drafts(server, "groups", drafts);

    // Sized before the threads start, and each thread appends only to its own element, so no lock
    // is needed.
    std::vector<std::vector<std::string>> numbers(clients);
    std::vector<std::vector<std::string>> failures(clients);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            // Strides of 32 give each draft to exactly one client: client 0 takes 1, 33, up to
            // 1985, client 31 takes 32, 64, up to 1984.
            for (int i = c + 1; i <= drafts; i += clients) {
                auto reply = server.post_json(fmt::format("/api/v1/invoices/D{:07}/finalize?company_id=groups", i), "");
                if (reply.status == 200)
                    numbers[c].push_back(reply.json().at("number").get<std::string>());
                else
                    failures[c].push_back(fmt::format("D{:07}: {} {}", i, reply.status, reply.body));
            }
        });
    for (auto& thread : threads) thread.join();

    std::set<std::string> given;
    std::size_t answers = 0;
    for (int c = 0; c < clients; ++c) {
        for (const auto& failure : failures[c]) ADD_FAILURE() << failure;
        answers += numbers[c].size();
        given.insert(numbers[c].begin(), numbers[c].end());
    }
    std::set<std::string> expected;
    for (int n = 1; n <= drafts; ++n) expected.insert(fmt::format("2025-{:04}", n));
    // The set drops duplicates, so a number answered twice makes it smaller than the count of
    // answers.
    EXPECT_EQ(answers, given.size()) << "a number was given twice";
    EXPECT_EQ(given, expected);
    EXPECT_EQ(server.scalar("SELECT current FROM sequences WHERE company_id = 'groups' AND name = 'invoice-2025'"),
              std::to_string(drafts));
    // DISTINCT counts skip NULL, so an invoice stored without a number lowers this as a duplicate
    // would.
    EXPECT_EQ(server.scalar("SELECT count(DISTINCT number) FROM invoices WHERE company_id = 'groups'"),
              std::to_string(drafts));
}

}  // namespace
}  // namespace quorvane::testing
