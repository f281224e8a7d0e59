// The automatic dunning run as the scheduler of a freshly started server runs
// it at its first tick: only for companies whose `dunning_auto` is exactly
// "true", with its count and its failures in the log.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/dates.hpp"
#include "support/log_capture.hpp"
#include "support/smtp_server.hpp"
#include "support/test_server.hpp"
#include "support/text_lines.hpp"
#include "support/webhook_receiver.hpp"

namespace quorvane::testing {
namespace {

// Runs the scheduler inside a real server and watches it from outside. add_company() writes a
// company's rows straight into the server's database, the test then waits until the captured log
// shows the outcome, and rows_of() and the mail server tell what was really sent and recorded. The
// companies must be stored before the first tick reads them, and since the tick comes in its own
// time, the test polls instead of triggering the run itself.
class DunningSchedulerTest : public ::testing::Test {
protected:
    // A company with one level, a customer with an address and one invoice 40
    // days overdue, mailing through `smtp_port`.
    void add_company(const std::string& company, const std::string& dunning_auto, std::uint16_t smtp_port) {
        // The date serves as both issue date and due date. The level below asks for 7 days after
        // the due date, so at 40 days the invoice is 33 days past that point.
        const std::string overdue = format_date(add_days(today_local(), -40));
        // The one parameter fills both id and name, so a log line can be matched on the company
        // whichever of the two it prints.
        server_.exec("INSERT INTO companies (id, name) VALUES (?1, ?1)", {company});
        server_.exec(
            "INSERT INTO dunning_levels (company_id, id, ordinal, name, days_after_due, cost_mode) VALUES "
            "(?1, '0001', 1, 'Betalingsherinnering', 7, 'none')",
            {company});
        server_.exec("INSERT INTO relations (company_id, id, name, email) VALUES (?1, 'R1', 'Jansen', 'j@example.test')",
                     {company});
        server_.exec(
            "INSERT INTO invoices (company_id, id, number, relation_id, issue_date, due_date, currency, status, kind) "
            "VALUES (?1, 'inv-a', '2025-0001', 'R1', ?2, ?2, 'EUR', 'sent', 'invoice')",
            {company, overdue});
        server_.exec(
            "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, unit_price, vat, "
            "line_type) VALUES (?1, 'inv-a', 1, 'Consultancy', '1', '100.00', 'standard', 'item')",
            {company});
        // `dunning_auto` is stored just as given, so a value such as "True" reaches the server
        // unchanged. The port is stored as text, like the other values.
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"dunning_auto", dunning_auto},
                                         {"smtp_host", "127.0.0.1"},
                                         {"smtp_port", std::to_string(smtp_port)},
                                         {"smtp_starttls", "false"},
                                         {"smtp_from_email", "noreply@example.test"}})
            server_.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)",
                         {company, key, value});
    }
    std::string rows_of(const std::string& company) {
        return server_.scalar("SELECT COUNT(*) FROM dunning_log WHERE company_id = ?1", {company});
    }

    // The order of these fields matters: members are built from the top down and destroyed in
    // reverse. The log capture is therefore in place before the server starts, and the mail server
    // is still there while the server stops.
    LogCapture log_;
    SmtpServer smtp_{SmtpServer::Mode::plain};
    TestServer server_{[](web::StartupConfig& c) { c.single_user = true; }};
};

TEST_F(DunningSchedulerTest, FirstTickSendsDueLettersAndReportsFailures) {
    add_company("mailing", "true", smtp_.port());
    // The mail to this company's port has to fail, which gives the run one failure next to the
    // success of "mailing".
    add_company("broken", "true", closed_port());
    add_company("capital", "True", smtp_.port());

    const std::string sent = "scheduler: 1 aanmaning(en) verstuurd voor mailing";
    const std::string failed = "scheduler: 1 aanmaning(en) voor broken niet verstuurd";
    const auto started = std::chrono::steady_clock::now();
    std::string log;
    // The loop ends as soon as both lines are there, looking every 200 ms. After 30 seconds it
    // just falls through, and the expectations below then fail with the log as it stood.
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
        log = log_.text();
        if (!line_with(log, sent).empty() && !line_with(log, failed).empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_NE(line_with(log, sent).find(" INFO "), std::string::npos) << log;
    EXPECT_NE(line_with(log, sent).find("quorvane_api::scheduler"), std::string::npos) << log;
    EXPECT_NE(line_with(log, failed).find(" WARN "), std::string::npos) << log;
    EXPECT_NE(line_with(log, "aanmaning niveau 1 van factuur 2025-0001 (broken) niet verstuurd: ").find(" WARN "),
              std::string::npos)
        << log;
    EXPECT_EQ(rows_of("mailing"), "1");
    // A letter that could not be mailed leaves no row in dunning_log, so the log table counts sent
    // letters and not attempts.
    EXPECT_EQ(rows_of("broken"), "0");
    EXPECT_EQ(rows_of("capital"), "0");
    EXPECT_EQ(smtp_.messages().size(), 1u);
    // line_with gives an empty string when no line matches, so this asks that "capital" is not
    // named in such a line.
    EXPECT_EQ(line_with(log, "voor capital"), "");
}

}  // namespace
}  // namespace quorvane::testing
