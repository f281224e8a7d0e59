// The recurring run through the real server: the invoices it makes, how it moves
// templates on, what a failing template does, and overlapping runs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/dates.hpp"
#include "support/company_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/text_lines.hpp"
#include "support/webhook_receiver.hpp"
#include "template_lines.hpp"

namespace quorvane::testing {
namespace {

std::string today_text() { return format_date(today_local()); }
std::string days_from_today(std::int64_t days) { return format_date(add_days(today_local(), days)); }

class RunTest : public CompanyTest {
protected:
    // Every template of save() names R1, so the relation has to exist first; a save with an
    // unknown relation is refused.
    void SetUp() override {
        CompanyTest::SetUp();
        server_->exec("INSERT INTO relations (company_id, id, name) VALUES (?1, 'R1', 'Acme')", {company_});
    }

    // Saves template `id` with its own id (so that `next_run` is kept as sent).
    void save(const std::string& id, const std::string& next_run, const std::string& extra = "") {
        // `extra` holds JSON members without braces. Its comma is added only when there is
        // something to add, so an empty `extra` still gives valid JSON.
        const auto body = fmt::format(
            R"({{"id":"{}","relation_id":"R1","title":"Hosting {}","start_date":"2025-01-01","next_run":"{}",)"
            R"("lines":[{}]{}}})",
            id, id, next_run, hosting_line, extra.empty() ? "" : "," + extra);
        auto res = server_->post_json(at("recurring"), body);
        ASSERT_EQ(res.status, 200) << res.body;
    }
    HttpResult run() { return server_->post_json(at("recurring/run"), ""); }
    nlohmann::json read(const std::string& id) { return server_->get(at("recurring/" + id)).json(); }
    nlohmann::json invoice(const std::string& id) {
        return server_->get(at("invoices/" + id)).json().at("invoice");
    }
    std::string invoice_count() {
        return server_->scalar("SELECT COUNT(*) FROM invoices WHERE company_id = ?1", {company_});
    }
    void set_setting(const std::string& key, const std::string& value) {
        server_->exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)",
                      {company_, key, value});
    }
};

// Each template is kept out for its own reason: "later" is active but due tomorrow, "off" is long
// overdue but inactive. Comparing the whole body also shows that a run without failures has no
// "failed" member.
TEST_F(RunTest, NothingDueAnswersAnEmptyRun) {
    save("later", days_from_today(1));
    save("off", "2025-01-01", R"("active":false)");
    auto res = run();
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, R"({"generated":0,"items":[],"status":"ok"})");
    EXPECT_EQ(invoice_count(), "0");
}

// T1 gives no frequency and so runs monthly; 31 January has no counterpart in February, so its
// next run is clamped to 2025-02-28. T2 goes three months on, from 2025-02-01 to 2025-05-01.
TEST_F(RunTest, ADueTemplateBecomesADraftDueAfterItsTermAndMovesOnOnePeriod) {
    save("T1", "2025-01-31", R"("payment_term_days":14)");
    save("T2", "2025-02-01", R"("payment_term_days":-5,"frequency":"quarterly")");
    auto res = run();
    ASSERT_EQ(res.status, 200);
    auto reply = res.json();
    ASSERT_EQ(reply.at("items").size(), 2u);
    const std::string first = reply["items"][0].at("invoice_id");
    const std::string second = reply["items"][1].at("invoice_id");
    EXPECT_EQ(res.body, fmt::format(R"({{"generated":2,"items":[)"
                                    R"({{"invoice_id":"{}","number":null,"sent":false,"template_id":"T1","title":"Hosting T1"}},)"
                                    R"({{"invoice_id":"{}","number":null,"sent":false,"template_id":"T2","title":"Hosting T2"}})"
                                    R"(],"status":"ok"}})",
                                    first, second));

    EXPECT_EQ(read("T1").at("next_run"), "2025-02-28");
    EXPECT_EQ(read("T1").at("active"), true);
    EXPECT_EQ(read("T2").at("next_run"), "2025-05-01");
    auto made = invoice(first);
    // The invoice is dated on the day of the run, not on the period it is for (2025-01-31), and
    // the term of 14 days counts from there.
    EXPECT_EQ(made.at("issue_date"), today_text());
    EXPECT_EQ(made.at("due_date"), days_from_today(14));
    EXPECT_EQ(made.at("status"), "draft");
    EXPECT_EQ(made.at("number"), nullptr);
    EXPECT_EQ(made.at("relation_id"), "R1");
    EXPECT_EQ(made.at("lines").size(), 1u);
    // A negative term counts as zero: with -5 the invoice is due on its issue date, not five days
    // before it.
    EXPECT_EQ(invoice(second).at("due_date"), today_text());
}

TEST_F(RunTest, AutoSendFinalizesTheInvoiceAndAnnouncesItOnce) {
    WebhookReceiver receiver({204});
    set_setting("webhook_url", receiver.url("/hook"));
    save("T1", "2025-01-31", R"("auto_send":true)");
    auto res = run();
    ASSERT_EQ(res.status, 200) << res.body;
    const auto item = res.json().at("items").at(0);
    const std::string number = fmt::format("{}-0001", today_local().year);
    EXPECT_EQ(item.at("number"), number);
    EXPECT_EQ(item.at("sent"), true);
    EXPECT_EQ(invoice(item.at("invoice_id")).at("status"), "sent");
    // Waits for the delivery, so the check does not depend on the webhook arriving before the
    // run's reply.
    auto got = receiver.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(got[0].body).at("event"), "invoice.finalized");
    EXPECT_EQ(nlohmann::json::parse(got[0].body).at("number"), number);
}

// The end date is compared with the moved next run. The first run moves it to 2025-02-28, which
// equals the end date, so the template stays active. The second invoices that period and moves on
// to 2025-03-28, past the end, which switches the template off. The day stays 28 because each step
// starts from the stored next run.
TEST_F(RunTest, TheRunThatPassesTheEndDateStillInvoicesAndDeactivates) {
    save("T1", "2025-01-31", R"("end_date":"2025-02-28")");
    ASSERT_EQ(run().json().at("generated"), 1);
    EXPECT_EQ(read("T1").at("next_run"), "2025-02-28");
    EXPECT_EQ(read("T1").at("active"), true);
    ASSERT_EQ(run().json().at("generated"), 1);
    EXPECT_EQ(read("T1").at("next_run"), "2025-03-28");
    EXPECT_EQ(read("T1").at("active"), false);
    EXPECT_EQ(run().json().at("generated"), 0);
    EXPECT_EQ(invoice_count(), "2");
}

// The periods due are 21, 14, 7 and 0 days ago, one for each of the four runs; a next run of today
// is still due. The fifth run finds a date seven days ahead and makes nothing.
TEST_F(RunTest, ATemplateBehindCatchesUpOnePeriodPerRun) {
    save("W", days_from_today(-21), R"("frequency":"weekly")");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(run().json().at("generated"), 1) << i;
    EXPECT_EQ(run().json().at("generated"), 0);
    EXPECT_EQ(read("W").at("next_run"), days_from_today(7));
    EXPECT_EQ(invoice_count(), "4");
}

TEST_F(RunTest, FailingTemplatesAreReportedAndTheOthersStillRun) {
    save("A", "2025-01-01");
    save("B", "2025-01-15");
    save("C", "2025-02-01");
    // The stored line cannot be read as a template line, so the run sees A as a template without
    // lines.
    server_->exec(R"(UPDATE recurring_templates SET lines_json = '[{"vat":"Standard"}]' WHERE company_id = ?1 AND id = 'A')",
                  {company_});
    // B is pointed at R2 while that relation exists; deleting R2 then leaves B with a relation id
    // that no row has.
    server_->exec("INSERT INTO relations (company_id, id, name) VALUES (?1, 'R2', 'Gone')", {company_});
    server_->exec("UPDATE recurring_templates SET relation_id = 'R2' WHERE company_id = ?1 AND id = 'B'", {company_});
    server_->exec("DELETE FROM relations WHERE company_id = ?1 AND id = 'R2'", {company_});

    LogCapture log;
    auto res = run();
    ASSERT_EQ(res.status, 200) << res.body;
    auto reply = res.json();
    EXPECT_EQ(reply.at("generated"), 1);
    // Each failed template is logged as the scheduler logs it.
    const std::string text = log.text();
    for (const char* key : {"error.invoice.no_lines", "error.invoice.unknown_relation"}) {
        // line_with() gives an empty string when no line matches, so a missing line fails both
        // checks below and prints the log.
        const std::string line = line_with(
            text, fmt::format(R"(scheduler: herhaalfacturen voor {} faalden: Validation("{}"))", company_, key));
        EXPECT_NE(line.find(" WARN "), std::string::npos) << text;
        EXPECT_NE(line.find("quorvane_api::scheduler"), std::string::npos) << text;
    }
    EXPECT_EQ(reply.at("items").at(0).at("template_id"), "C");
    EXPECT_EQ(reply.at("failed").dump(), R"([{"error_key":"error.invoice.no_lines","template_id":"A"},)"
                                         R"({"error_key":"error.invoice.unknown_relation","template_id":"B"}])");
    EXPECT_EQ(invoice_count(), "1");
    // A failed template keeps its next run and so stays due; only C moves on, from 2025-02-01 to
    // 2025-03-01.
    EXPECT_EQ(read("A").at("next_run"), "2025-01-01");
    EXPECT_EQ(read("B").at("next_run"), "2025-01-15");
    EXPECT_EQ(read("C").at("next_run"), "2025-03-01");
}

TEST_F(RunTest, ATemplateStoredWithAnAmountAtTheLimitMakesNoInvoice) {
    save("A", "2025-01-01");
    // A save refuses a price of 1e15, so it is put into the stored text afterwards. The line stays
    // readable: the failure comes from the price check, not from missing lines.
    server_->exec(
        R"(UPDATE recurring_templates SET lines_json = replace(lines_json, '"100.00"', '"1e15"') WHERE company_id = ?1)",
        {company_});
    auto res = run();
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.json().at("failed").dump(), R"([{"error_key":"error.invoice.invalid_price","template_id":"A"}])");
    EXPECT_EQ(invoice_count(), "0");
    EXPECT_EQ(read("A").at("next_run"), "2025-01-01");
}

TEST_F(RunTest, OverlappingRunsMakeOneInvoicePerPeriod) {
    save("T1", today_text());
    // -1 marks a run that got no 200 reply, which the check for n >= 0 then catches. The vector
    // keeps its size while the threads run and each writes its own element, so no lock is needed.
    std::vector<int> generated(10, -1);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < generated.size(); ++i)
        threads.emplace_back([&, i] {
            auto res = server_->post_json(at("recurring/run"), "");
            if (res.status == 200) generated[i] = res.json().at("generated").get<int>();
        });
    for (auto& t : threads) t.join();
    int total = 0;
    for (int n : generated) {
        EXPECT_GE(n, 0);
        total += n;
    }
    // Just one period is due, so one run makes the invoice and the other nine answer 0.
    EXPECT_EQ(total, 1);
    EXPECT_EQ(invoice_count(), "1");
    EXPECT_EQ(read("T1").at("next_run"), format_date(add_months_clamped(today_local(), 1)));
}

}  // namespace
}  // namespace quorvane::testing
