// The background scheduler of a freshly started server: its first tick, which
// companies it runs, and its log lines.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/dates.hpp"
#include "support/log_capture.hpp"
#include "support/test_server.hpp"
#include "support/text_lines.hpp"

namespace quorvane::testing {
namespace {

constexpr const char* hosting_line =
    R"({"line_nr":1,"description":"Hosting","quantity":"1","unit_price":"100.00","vat":"standard"})";

class SchedulerTest : public ::testing::Test {
protected:
    // The company row may exist already, hence OR IGNORE. The template is sent without an id, and
    // a new template starts on its start date whatever next_run says, so the start date itself
    // must be yesterday for the template to be due.
    void add_company(const std::string& company) {
        server_.exec("INSERT OR IGNORE INTO companies (id, name) VALUES (?1, ?1)", {company});
        server_.exec("INSERT INTO relations (company_id, id, name) VALUES (?1, 'R1', 'Acme')", {company});
        const std::string yesterday = format_date(add_days(today_local(), -1));
        auto res = server_.post_json(
            "/api/v1/recurring?company_id=" + company,
            fmt::format(R"({{"relation_id":"R1","title":"Hosting","start_date":"{0}","next_run":"{0}","lines":[{1}]}})",
                        yesterday, hosting_line));
        ASSERT_EQ(res.status, 200) << res.body;
    }
    void set_setting(const std::string& company, const std::string& key, const std::string& value) {
        server_.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)",
                     {company, key, value});
    }
    std::string invoices_of(const std::string& company) {
        return server_.scalar("SELECT COUNT(*) FROM invoices WHERE company_id = ?1", {company});
    }

    // Declared before the server, so it is constructed first and destroyed last, and the capture
    // spans the server's whole life.
    LogCapture log_;
    TestServer server_{[](web::StartupConfig& c) { c.single_user = true; }};
};

TEST_F(SchedulerTest, TheFirstTickRunsDueTemplatesOfEveryCompanyWhoseSettingIsExactlyTrue) {
    set_setting("default", "recurring_auto", "true");
    add_company("default");
    add_company("capital");
    // Differs from "true" only in its capital, which is enough to leave this company out.
    set_setting("capital", "recurring_auto", "True");
    add_company("failing");  // follows company default's "true"
    // Lines that are no JSON are read as no lines, which gives the error.invoice.no_lines expected
    // in the log.
    server_.exec(R"(UPDATE recurring_templates SET lines_json = 'nonsense' WHERE company_id = 'failing')");
    // Has no setting of its own either, but unlike "failing" it does not follow company default's
    // "true".
    add_company("system");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(invoices_of("default"), "0");  // the first tick waits 10 seconds

    const std::string made = "scheduler: 1 herhaalfactu(u)r(en) gegenereerd voor default";
    const std::string failed = R"(scheduler: herhaalfacturen voor failing faalden: Validation("error.invoice.no_lines"))";
    std::string log;
    // Polls until both lines are there, for at most 30 seconds, which leaves room after the 10
    // seconds before the first tick. If time runs out, line_with() gives an empty string and the
    // checks below fail with the log.
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
        log = log_.text();
        if (!line_with(log, made).empty() && !line_with(log, failed).empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_NE(line_with(log, made).find(" INFO "), std::string::npos) << log;
    EXPECT_NE(line_with(log, made).find("quorvane_api::scheduler"), std::string::npos) << log;
    EXPECT_NE(line_with(log, failed).find(" WARN "), std::string::npos) << log;
    EXPECT_EQ(invoices_of("default"), "1");
    EXPECT_EQ(invoices_of("capital"), "0");
    EXPECT_EQ(invoices_of("failing"), "0");
    EXPECT_EQ(invoices_of("system"), "0");
    EXPECT_EQ(line_with(log, "voor capital"), "");
    EXPECT_EQ(line_with(log, "voor system"), "");
}

}  // namespace
}  // namespace quorvane::testing
