// The month's end at an office: a bookkeeper imports the bank statements of a year
// for three accounts at once, each the largest a body holds, while four colleagues
// create and finalize invoices. Nobody is answered 500: a create waits for its
// turn beside the imports, or is refused as busy with Retry-After; every write
// answered is kept, every import is whole or not there, the numbers gap-free.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "drafts.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {
namespace month_end {

constexpr int imports = 40;
constexpr int colleagues = 4;
constexpr int entries = 23'886;
const std::string company = "month-end";

void single_user_mode(web::StartupConfig& config) { config.single_user = true; }

// Import `k`'s body: an MT940 statement of `entries` entries that no other import
// shares (each names its import), just under the 2 MiB a body may hold.
std::string statement_body(int k) {
    std::string content = ":20:MONTHEND\n:25:NL91ABNA0417164300\n:28C:1/1\n:60F:C250101EUR1000,00\n";
    for (int i = 0; i < entries; ++i) {
        content += fmt::format(":61:25{:02d}{:02d}{:02d}{:02d}C{},{:02d}NTRFNONREF\n", 1 + i % 12, 1 + i % 28,
                               1 + i % 12, 1 + i % 28, 40 + i % 600, i % 100);
        content += fmt::format(":86:/EREF/{:06d}/REMI/IMPORT {:02d} FACTUUR 2025-{:04d}\n", i, k, 1 + i % 9999);
    }
    content += ":62F:C251231EUR1000,00\n";
    return nlohmann::json{{"company_id", company}, {"content", content}, {"filename", fmt::format("{}.sta", k)}}
        .dump();
}

// What one client saw: its answers by status, and what it must find kept.
struct Seen {
    std::vector<std::string> faults;  // answers neither 200 nor a proper 503
    std::set<std::string> drafts;     // created (200)
    std::set<std::string> finalized;  // finalized (200)
    std::vector<nlohmann::json> imported;  // import replies (200)
    int refused = 0;                  // 503 with Retry-After: 1
};

// A 200 is taken by `keep`; a 503 must say the server is busy and when to try
// again; anything else is a fault.
template <typename Keep>
void judge(Seen& seen, const std::string& what, const HttpResult& reply, Keep keep) {
    if (reply.status == 200) return keep(reply);
    if (reply.status == 503 && reply.header("retry-after") == "1" &&
        reply.body.find("error.server_busy") != std::string::npos) {
        ++seen.refused;
        return;
    }
    seen.faults.push_back(fmt::format("{}: {} {}", what, reply.status, reply.body));
}

// Creates a two-line draft and finalizes it, over and over, until `done`.
void create_and_finalize(TestServer& server, const std::atomic<bool>& done, Seen& seen) {
    const std::string draft =
        R"({"relation_id":"R1","issue_date":"2025-03-14","due_date":"2025-04-13","currency":"EUR","lines":[)"
        R"({"line_nr":1,"description":"Advieswerk","quantity":"8","unit":"uur","unit_price":"95.00","vat":"standard"},)"
        R"({"line_nr":2,"description":"Reiskosten","quantity":"120","unit":"km","unit_price":"0.23","vat":"zero"}]})";
    while (!done) {
        std::string id;
        judge(seen, "create", server.post_json("/api/v1/invoices?company_id=" + company, draft),
              [&](const HttpResult& r) { id = r.json().at("id").get<std::string>(); });
        if (id.empty()) continue;
        seen.drafts.insert(id);
        judge(seen, "finalize " + id,
              server.post_json("/api/v1/invoices/" + id + "/finalize?company_id=" + company, ""),
              [&](const HttpResult&) { seen.finalized.insert(id); });
    }
}

TEST(WriteTurnsHttp, FortyLargeImportsBesideColleaguesCreatingInvoicesAnswerNobody500) {
    TestServer server(single_user_mode);
    seed_customer(server, company);
    std::vector<std::string> bodies;
    for (int k = 0; k < imports; ++k) bodies.push_back(statement_body(k));

    std::atomic<bool> imports_done{false};
    std::vector<Seen> clients(colleagues);
    std::vector<std::thread> writers;
    for (auto& seen : clients)
        writers.emplace_back([&, &seen = seen] { create_and_finalize(server, imports_done, seen); });
    std::vector<Seen> importers(imports);
    std::vector<std::thread> uploads;
    for (int k = 0; k < imports; ++k)
        uploads.emplace_back([&, k] {
            judge(importers[k], fmt::format("import {}", k), server.post_json("/api/v1/bankimport", bodies[k]),
                  [&](const HttpResult& r) { importers[k].imported.push_back(r.json()); });
        });
    for (auto& upload : uploads) upload.join();
    imports_done = true;
    for (auto& writer : writers) writer.join();

    // Every import answered 200 is there whole; none refused left a row behind.
    std::size_t whole = 0;
    for (const auto& seen : importers) {
        for (const auto& fault : seen.faults) ADD_FAILURE() << fault;
        for (const auto& reply : seen.imported) {
            ++whole;
            EXPECT_EQ(reply.at("imported"), entries) << reply.dump();
            const auto id = reply.at("statement_id").get<std::string>();
            EXPECT_EQ(server.scalar("SELECT count(*) FROM bank_entries WHERE company_id = ?1 AND statement_id = ?2",
                                    {company, id}),
                      std::to_string(entries));
        }
    }
    EXPECT_GT(whole, 0u) << "no import went through";
    EXPECT_EQ(server.scalar("SELECT count(*) FROM bank_statements WHERE company_id = ?1", {company}),
              std::to_string(whole));
    EXPECT_EQ(server.scalar("SELECT count(*) FROM bank_entries WHERE company_id = ?1", {company}),
              std::to_string(whole * entries));

    // Every create and finalize answered 200 is kept, the numbers gap-free.
    std::size_t drafts = 0;
    std::size_t finalized = 0;
    for (const auto& seen : clients) {
        for (const auto& fault : seen.faults) ADD_FAILURE() << fault;
        drafts += seen.drafts.size();
        finalized += seen.finalized.size();
        for (const auto& id : seen.finalized)
            EXPECT_EQ(server.scalar("SELECT number IS NOT NULL FROM invoices WHERE company_id = ?1 AND id = ?2", {company, id}),
                      "1")
                << id;
    }
    EXPECT_GT(drafts, 0u) << "no colleague's create went through beside the imports";
    EXPECT_EQ(server.scalar("SELECT count(*) FROM invoices WHERE company_id = ?1", {company}),
              std::to_string(drafts));
    EXPECT_EQ(server.scalar("SELECT count(DISTINCT number) FROM invoices WHERE company_id = ?1 AND number IS NOT NULL",
                            {company}),
              std::to_string(finalized));
    EXPECT_EQ(server.scalar("SELECT count(*) FROM invoices WHERE company_id = ?1 AND number IS NOT NULL AND "
                            "CAST(substr(number, 6) AS INTEGER) > ?2",
                            {company, static_cast<std::int64_t>(finalized)}),
              "0")
        << "a gap in the numbers";
}

}  // namespace month_end
}  // namespace
}  // namespace quorvane::testing
