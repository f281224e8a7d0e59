// What a statement import makes of its upload before its turn of the writer (the
// record read from the body, the lines read from the file, the text its INSERT
// binds) holds room in the bodies' budget until it is answered, counted by the
// budget beside the bodies being read; an import that finds no room for reading
// its lines waits in line for it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bank/camt053_rules.hpp"
#include "bank/statement_rules.hpp"
#include "bank/store.hpp"
#include "support/eventually.hpp"
#include "support/held_writer.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

// An MT940 file of `entries` bookings, each of its own (`tag` tells files apart).
std::string statement(int entries, const std::string& tag) {
    std::string text = ":20:ROOM\n:25:NL91ABNA0417164300\n:28C:1/1\n:60F:C250101EUR1000,00\n";
    for (int i = 0; i < entries; ++i) {
        const int month = 1 + i % 12, day = 1 + i % 28;
        text += fmt::format(":61:25{:02}{:02}{:02}{:02}C{},{:02}NTRFNONREF\n:86:/EREF/{}{:06}/REMI/FACTUUR 2025-{:04} {}\n",
                            month, day, month, day, 40 + i % 600, i % 100, tag, i, 1 + i % 9999, tag);
    }
    return text + ":62F:C251231EUR1000,00\n";
}

std::string import_body(const std::string& content) { return nlohmann::json{{"content", content}}.dump(); }

// What an import of `content` prepares for its turn: the text its INSERT binds, and
// what SQLite takes to read it.
std::size_t prepared_bytes(const std::string& content) {
    auto parsed = bank::parse_bank_statement(content);
    EXPECT_TRUE(parsed);
    if (!parsed) return 0;
    const auto rows = bank::bank_entry_rows(parsed->lines);
    return rows.size() + bank::bank_entry_rows_reading(rows);
}

std::function<void(web::StartupConfig&)> bodies_budget(std::size_t bytes) {
    return [=](web::StartupConfig& config) {
        config.single_user = true;
        config.limits.body_budget = bytes;
    };
}

// The bodies posted at once, each on a connection of its own; their answers in the
// same order.
std::vector<HttpResult> post_at_once(TestServer& server, const std::vector<std::string>& bodies) {
    std::vector<HttpResult> answers(bodies.size());
    {
        std::vector<std::jthread> clients;
        for (std::size_t i = 0; i < bodies.size(); ++i)
            clients.emplace_back([&, i] { answers[i] = server.post_json("/api/v1/bankimport", bodies[i]); });
    }
    return answers;
}

TEST(ImportRoom, ImportsWaitingForTheWriterHoldWhatTheyPreparedInTheBodiesBudget) {
    TestServer server(bodies_budget(32u << 20));
    const std::vector<std::string> files{statement(4000, "A"), statement(4000, "B")};
    const std::size_t prepared = prepared_bytes(files[0]) + prepared_bytes(files[1]);
    ASSERT_GT(prepared, 5 * (files[0].size() + files[1].size())) << "what is prepared takes several times the files";

    HeldWriter writer(server.state());
    std::vector<HttpResult> answers;
    std::jthread imports([&] { answers = post_at_once(server, {import_body(files[0]), import_body(files[1])}); });
    // Both wait for the writer's turn now, each with what its turn will store.
    EXPECT_TRUE(eventually([&] { return server.body_bytes_in_flight() >= prepared - 2 * 64 * 1024; }, 20s))
        << server.body_bytes_in_flight() << " bytes counted for two imports that prepared " << prepared;
    writer.let_go();
    imports.join();

    for (const auto& answer : answers) {
        EXPECT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.json().value("imported", 0), 4000);
    }
    EXPECT_TRUE(eventually([&] { return server.body_bytes_in_flight() == 0; })) << server.body_bytes_in_flight();
}

// Room for reading one import's lines beside the other's file, not for reading the
// second's beside what the first prepared: the second waits for room (not for the
// writer) until the first is answered, and is imported then.
TEST(ImportRoom, AnImportThatFindsNoRoomForItsLinesWaitsForTheOneBeforeIt) {
    const std::string first = statement(4000, "A"), second = statement(4000, "B");
    TestServer server(bodies_budget(bank::reading_bytes(first) + prepared_bytes(first)));

    HeldWriter writer(server.state());
    std::vector<HttpResult> answers;
    std::jthread imports([&] { answers = post_at_once(server, {import_body(first), import_body(second)}); });
    ASSERT_TRUE(eventually([&] { return server.bodies_waiting_for_room() == 1; }, 20s))
        << server.bodies_waiting_for_room() << " wait for room, " << server.body_bytes_in_flight() << " bytes held";
    writer.let_go();
    imports.join();

    for (const auto& answer : answers) EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(server.scalar("SELECT count(*) FROM bank_entries"), "8000");
}

}  // namespace
}  // namespace quorvane::testing
