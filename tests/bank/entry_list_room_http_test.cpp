// The bank entry list of statements whose every credit matches thousands of
// open invoices (an amount that many invoices share, as a subscription fee
// does), on a listener whose replies' budget holds a list of some megabytes and
// whose reply files hold 64 MiB: a list the files cannot hold is refused while
// it is built, its room and its file given back, and one they hold is answered
// whole with every suggestion.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t reply_budget = 8u << 20;
constexpr int open_invoices = 2000;

// Lists of 64 KiB or more claim from a budget of 8 MiB, and go on in files of
// 64 MiB at once past it.
void eight_mib_of_replies(web::StartupConfig& config) {
    config.single_user = true;
    config.limits.large_reply = 64 * 1024;
    config.limits.reply_budget = reply_budget;
    config.limits.reply_file_bound = 64u << 20;
}

// An MT940 statement of `lines` credits of 121.00, each of its own text.
std::string statement_of(int lines) {
    std::string text = ":20:STMT\n:25:NL91ABNA0417164300\n:28C:1/1\n:60F:C240314EUR0,00\n";
    for (int i = 0; i < lines; ++i)
        text += fmt::format(":61:2403150315C121,00NTRFNONREF\n:86:/REMI/Abonnement maart {}\n", i);
    return text + ":62F:C240315EUR0,00\n";
}

// The id of the company's open invoice `i` (counted from 1): 32 hex digits.
std::string invoice_id(int i) { return fmt::format("{:032x}", i); }

class EntryListRoomTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new TestServer(eight_mib_of_replies);
        for (const auto& [company, lines] : {std::pair{"many", 1000}, std::pair{"few", 20}}) {
            seed_open_invoices(company);
            const auto imported = server_->post_json(
                "/api/v1/bankimport",
                nlohmann::json{{"company_id", company}, {"content", statement_of(lines)}}.dump());
            ASSERT_EQ(imported.status, 200) << imported.body;
            ASSERT_EQ(imported.json().at("imported"), lines);
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // Open invoices of 100.00 and 21 % VAT each, created a second apart.
    static void seed_open_invoices(const std::string& company) {
        server_->exec("INSERT INTO relations (company_id, id, name) VALUES (?1, 'R1', 'Klant')", {company});
        const std::string numbers = fmt::format(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) ", open_invoices);
        server_->exec(numbers +
                          "INSERT INTO invoices (company_id, id, number, relation_id, issue_date, kind, status, "
                          "created_at) SELECT ?1, printf('%032x', i), printf('2025-%04d', i), 'R1', '2025-03-01', "
                          "'invoice', 'sent', datetime('2025-03-01 00:00:00', '+' || i || ' seconds') FROM n",
                      {company});
        server_->exec(numbers +
                          "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, "
                          "unit_price) SELECT ?1, printf('%032x', i), 1, 'Abonnement', '1', '100.00' FROM n",
                      {company});
    }

    static HttpResult entries(const std::string& company) {
        return server_->get("/api/v1/bankimport/entries?company_id=" + company);
    }

    static TestServer* server_;
};

TestServer* EntryListRoomTest::server_ = nullptr;

TEST_F(EntryListRoomTest, AListTheBudgetCannotHoldIsRefusedWhileItIsBuilt) {
    LogCapture log;
    // 1,000 entries of 2,000 suggestions each: some 220 MB.
    const auto refused = entries("many");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, R"({"error_key":"error.server_busy"})");
    EXPECT_EQ(refused.header("retry-after"), "1");
    EXPECT_NE(log.text().find("in its file"), std::string::npos) << log.text();

    EXPECT_TRUE(eventually([] { return server_->reply_bytes_in_flight() == 0; })) << "the list's room was kept";
    EXPECT_EQ(server_->reply_files_open(), 0u) << "the refused list's file was kept";
    EXPECT_EQ(server_->reply_file_bytes(), 0u);
    EXPECT_EQ(server_->get("/api/v1/health").status, 200);
    EXPECT_EQ(server_->get("/api/v1/bankimport/entries?company_id=many&status=booked").body, R"({"items":[]})");
    EXPECT_EQ(entries("few").status, 200);
}

TEST_F(EntryListRoomTest, AListTheBudgetHoldsIsAnsweredWholeWithEverySuggestion) {
    const auto listed = entries("few");
    ASSERT_EQ(listed.status, 200) << listed.body.substr(0, 200);
    const auto items = listed.json().at("items");
    ASSERT_EQ(items.size(), 20u);
    for (const auto& item : items) {
        const auto& candidates = item.at("candidates");
        ASSERT_EQ(candidates.size(), static_cast<std::size_t>(open_invoices)) << item.at("description");
        // All score alike on the amount: the newest created invoice first.
        for (int i = 0; i < open_invoices; ++i) {
            const auto& candidate = candidates[i];
            const int invoice = open_invoices - i;
            ASSERT_EQ(candidate.at("invoice_id"), invoice_id(invoice));
            ASSERT_EQ(candidate.at("number"), fmt::format("2025-{:04d}", invoice));
            ASSERT_EQ(candidate.at("score"), 30);
            ASSERT_EQ(candidate.at("reasons"), nlohmann::json::array({"amount_exact"}));
        }
    }
    // The writer's own bytes: compact, members by name.
    EXPECT_EQ(listed.json().dump(), listed.body);
    EXPECT_TRUE(eventually([] { return server_->reply_bytes_in_flight() == 0; }));
}

}  // namespace
}  // namespace quorvane::testing
