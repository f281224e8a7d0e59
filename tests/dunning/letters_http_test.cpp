// Sending dunning letters through the real server to a real SMTP server on
// 127.0.0.1: the level chosen and claimed once, the mail with its PDF, the log
// row, the post channel, and every failure leaving no row. Then the automatic
// run of one company, called as the scheduler calls it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/dates.hpp"
#include "dunning/service.hpp"
#include "support/company_fixture.hpp"
#include "support/dunning_ladder.hpp"
#include "support/log_capture.hpp"
#include "support/run_async.hpp"
#include "support/smtp_server.hpp"
#include "support/sample_values.hpp"
#include "support/webhook_receiver.hpp"

namespace quorvane::testing {
namespace {

using quorvane::testing::day;

// The helpers write straight to the database with company_ bound as ?1, which lets a test create
// states the routes do not offer, such as a letter sent two weeks ago.
class DunningLettersTest : public CompanyTest {
protected:
    // The built-in ladder (7, 21 and 35 days), customer R1 (Jansen) with an
    // address, invoice inv-a of 1210.00 40 days overdue, and the test's mail
    // server as the company's.
    void SetUp() override {
        CompanyTest::SetUp();
        insert_dunning_ladder(*server_, company_);
        add_relation("R1", "jansen@example.test");
        add_invoice("inv-a", "2025-0001", -40, "2025-01-01 10:00:00");
        set("smtp_host", "127.0.0.1");
        set("smtp_port", std::to_string(smtp_.port()));
        set("smtp_starttls", "false");
        set("smtp_from_email", "noreply@example.test");
    }

    void add_relation(const std::string& id, std::optional<std::string> email) {
        server_->exec(
            "INSERT INTO relations (company_id, id, name, email, lang, street, postal_code, city, country, segment) "
            "VALUES (?1, ?2, 'Jansen', ?3, 'nl', 'Dorpsstraat 1', '1234 AB', 'Utrecht', 'NL', 'zakelijk')",
            {company_, id, email});
    }
    // due_in counts days from today, so a negative value is overdue. created_at is a parameter
    // because the automatic run takes the newest invoice first. A missing number makes an invoice
    // the run passes over.
    void add_invoice(const std::string& id, std::optional<std::string> number, int due_in,
                     const std::string& created_at, const std::string& relation = "R1",
                     const std::string& kind = "invoice") {
        server_->exec(
            "INSERT INTO invoices (company_id, id, number, relation_id, issue_date, due_date, currency, status, kind, "
            "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'EUR', 'sent', ?7, ?8)",
            {company_, id, number, relation, day(-70), day(due_in), kind, created_at});
        // The single line gives 10 x 100.00 = 1000.00, which with the standard VAT of 21% is the
        // 1210.00 that the log rows and the payment below rely on.
        server_->exec(
            "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, unit, unit_price, vat, "
            "line_type) VALUES (?1, ?2, 1, 'Consultancy', '10', 'uur', '100.00', 'standard', 'item')",
            {company_, id});
    }
    // Replacing lets a test or a loop case overwrite a value that SetUp has already stored.
    void set(const std::string& key, const std::string& value) {
        server_->exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)",
                      {company_, key, value});
    }
    // Binds company_ and nothing else, so the statement must name the company as ?1 and have no
    // further parameter.
    void sql(const std::string& statement) { server_->exec(statement, {company_}); }
    // Moves the local date of every logged letter `days` back, keeping its time.
    void age_letters(int days) {
        // The first ten characters are the date and the rest is time and offset: 14 days turn
        // 2025-03-01T11:00:00+01:00 into 2025-02-15T11:00:00+01:00. All letters of the company
        // move together, so repeated calls add up.
        server_->exec(
            "UPDATE dunning_log SET sent_at = date(substr(sent_at, 1, 10), ?2) || substr(sent_at, 11) "
            "WHERE company_id = ?1",
            {company_, fmt::format("-{} days", days)});
    }

    // The send route takes its company from the body: the test's own unless `body` names one.
    HttpResult send(const std::string& body = "{}", const std::string& invoice = "inv-a") {
        auto json = nlohmann::json::parse(body);
        if (!json.contains("company_id")) json["company_id"] = company_;
        return server_->post_json("/api/v1/invoices/" + invoice + "/dunning", json.dump());
    }
    // Joins one value per log row with ';'. The level sorts before the invoice, so the result
    // shows which letters exist but not the order in which they were sent.
    std::string rows(const std::string& columns = "COUNT(*)") {
        return server_->scalar(
            "SELECT group_concat(r, ';') FROM (SELECT " + columns +
                " AS r FROM dunning_log WHERE company_id = ?1 ORDER BY level_ordinal, invoice_id, sent_at)",
            {company_});
    }
    // Gives "0" for an empty log, where the group_concat in rows() would give NULL.
    std::string count_rows() {
        return server_->scalar("SELECT COUNT(*) FROM dunning_log WHERE company_id = ?1", {company_});
    }
    // A failed run is reported here and then answered with 99 for both counts, a number no test
    // expects, so the caller's comparison fails as well instead of passing on a zero.
    dunning::DunningRun run() {
        auto result = run_async(dunning::run_dunning_for_company(server_->state(), company_));
        EXPECT_TRUE(result.has_value()) << http::debug_text(result.error());
        return result.value_or(dunning::DunningRun{99, 99});
    }

    // googletest builds a new fixture for each test, so messages() starts empty and the counts
    // below cover one test only. Plain mode goes with the smtp_starttls setting of SetUp.
    SmtpServer smtp_{SmtpServer::Mode::plain};
};

TEST_F(DunningLettersTest, EmailsTheDueLevelWithItsPdfAndLogsIt) {
    // The preview has to be fetched before sending: once level 1 is logged, the same route answers
    // that nothing is due.
    const auto preview = server_->get(at("invoices/inv-a/dunning/preview")).json();
    // The spaces around the company id are deliberate; the route has to trim them to find the
    // invoice.
    auto res = send(fmt::format(R"({{"company_id":" {} "}})", company_));
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.body, R"({"channel":"email","level":1,"printable":false,"status":"sent"})");

    const auto mails = smtp_.messages();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["to"], nlohmann::json::parse(R"([["Jansen","jansen@example.test"]])"));
    EXPECT_EQ(mails[0]["subject"], "Herinnering: factuur 2025-0001 (Betalingsherinnering)");
    const auto& parts = mails[0]["parts"];
    ASSERT_EQ(parts.size(), 2u);
    // The mailed text must equal the preview, so what a user reads beforehand is what the customer
    // gets.
    EXPECT_EQ(parts[0]["text"], preview.at("body"));
    EXPECT_EQ(parts[1]["content_type"], "application/pdf");
    EXPECT_EQ(parts[1]["filename"], "aanmaning-2025-0001.pdf");
    EXPECT_EQ(parts[1]["starts"], "%PDF-");

    EXPECT_EQ(rows("invoice_id || '|' || level_ordinal || '|' || channel || '|' || amount_due || '|' || costs"),
              "inv-a|1|email|1210.00|0");
    // The fixed 4 and the [89ab] are the version and variant digits of a random UUID.
    const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    EXPECT_TRUE(std::regex_match(rows("id"), uuid)) << rows("id");
    // The fraction may be absent or have exactly three, six or nine digits, and the offset is
    // written in numbers, never as Z.
    const std::regex rfc3339(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?[+-]\d\d:\d\d$)");
    EXPECT_TRUE(std::regex_match(rows("sent_at"), rfc3339)) << rows("sent_at");
    EXPECT_TRUE(rows("sent_at").starts_with(day(0))) << "local date";
}

// At 40 days overdue the 7, 21 and 35 days of all three levels have passed, so only the age of the
// previous letter decides when the next one may go.
TEST_F(DunningLettersTest, EachSendWithoutLevelClimbsTheLadderUntilNothingIsDue) {
    for (int level = 1; level <= 3; ++level) {
        auto res = send();
        ASSERT_EQ(res.status, 200) << res.body;
        EXPECT_EQ(res.json().at("level"), level);
        age_letters(14);  // the built-in ladder's steps lie 14 days apart
    }
    auto done = send();
    EXPECT_EQ(done.status, 400);
    EXPECT_EQ(done.body, R"({"error_key":"error.dunning.nothing_due"})");
    // Level 1 charges nothing and level 2 a fixed 15. Level 3 adds 15% of 1210.00, which is
    // 181.50, to 8% yearly interest over 40 of 365 days, which is 10.61: together 192.11.
    EXPECT_EQ(rows("level_ordinal || '|' || costs"), "1|0;2|15;3|192.11");
    EXPECT_EQ(smtp_.messages().size(), 3u);

    // A requested level is sent and logged again.
    auto again = send(R"({"level":1})");
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json().at("level"), 1);
    // rows() sorts by level, so the repeated level 1 stands second although it was sent last.
    EXPECT_EQ(rows("level_ordinal"), "1;1;2;3");
    EXPECT_EQ(smtp_.messages().size(), 4u);
}

// 48 days overdue, all three levels' days have passed; still each letter waits
// for the previous one to be as old as the steps between them on the ladder.
TEST_F(DunningLettersTest, NextLevelWaitsForTheStepSinceTheLastLetter) {
    sql("UPDATE invoices SET due_date = date('now', 'localtime', '-48 days') WHERE company_id = ?1");
    // The invoice stays in the overdue list while it waits; only its next_level becomes null. The
    // lambda returns a copy, so the value outlives the parsed reply.
    const auto next_level = [&] {
        return server_->get(at("dunning/overdue")).json().at("items").at(0).at("next_level");
    };
    const std::string nothing_due = R"({"error_key":"error.dunning.nothing_due"})";
    EXPECT_EQ(send().json().at("level"), 1);

    // Straight after level 1 nothing is due, by any of the ways that choose a level.
    EXPECT_EQ(send().body, nothing_due);
    EXPECT_EQ(server_->get(at("invoices/inv-a/dunning/preview")).body, nothing_due);
    EXPECT_TRUE(next_level().is_null());
    EXPECT_EQ(run().sent, 0u);

    // Levels 1 and 2 lie 21 - 7 = 14 days apart. After 13 days the letter is still held back; one
    // day more makes it due, so the fourteenth day itself counts.
    age_letters(13);
    EXPECT_EQ(send().body, nothing_due);
    EXPECT_TRUE(next_level().is_null());

    age_letters(1);
    EXPECT_EQ(server_->get(at("invoices/inv-a/dunning/preview")).json().at("level").at("ordinal"), 2);
    EXPECT_EQ(next_level().at("ordinal"), 2);
    auto second = send();
    ASSERT_EQ(second.status, 200) << second.body;
    EXPECT_EQ(second.json().at("level"), 2);
    EXPECT_EQ(send().body, nothing_due);
    EXPECT_EQ(run().sent, 0u);

    // A requested level does not wait.
    EXPECT_EQ(send(R"({"level":3})").json().at("level"), 3);
    // Level 3 went out right after level 2, without a call to age_letters in between: naming a
    // level skips the wait.
    EXPECT_EQ(rows("level_ordinal"), "1;2;3");
    EXPECT_EQ(smtp_.messages().size(), 3u);
}

TEST_F(DunningLettersTest, RunSendsTheNextLevelOnceItsStepHasPassed) {
    // With 48 days the last level's 35 are long past, so a run that ignored the wait would send
    // again at once. Each pair of runs below checks that the second finds nothing.
    sql("UPDATE invoices SET due_date = date('now', 'localtime', '-48 days') WHERE company_id = ?1");
    EXPECT_EQ(run().sent, 1u);
    EXPECT_EQ(run().sent, 0u);
    age_letters(14);
    EXPECT_EQ(run().sent, 1u);
    EXPECT_EQ(run().sent, 0u);
    age_letters(14);
    EXPECT_EQ(run().sent, 1u);
    EXPECT_EQ(rows("level_ordinal"), "1;2;3");
}

TEST_F(DunningLettersTest, SecondSendBeforeTheNextLevelIsDueHasNothingToSend) {
    // Ten days lie between the 7 of level 1 and the 21 of level 2, so level 2 is held back by the
    // due date as well as by the fresh letter.
    sql("UPDATE invoices SET due_date = date('now', 'localtime', '-10 days') WHERE company_id = ?1");
    EXPECT_EQ(send().json().at("level"), 1);
    auto second = send();
    EXPECT_EQ(second.status, 400);
    EXPECT_EQ(second.body, R"({"error_key":"error.dunning.nothing_due"})");
    EXPECT_EQ(count_rows(), "1");
}

TEST_F(DunningLettersTest, ConcurrentSendsWithoutLevelGiveOneLetter) {
    sql("UPDATE invoices SET due_date = date('now', 'localtime', '-10 days') WHERE company_id = ?1");
    // Sized before the threads start: each thread keeps a reference to its own element, and a
    // vector that grew would leave those references dangling.
    std::vector<HttpResult> results(20);
    // Holds every thread until all have been created, so that the requests overlap instead of
    // running one after the other.
    std::atomic<bool> go{false};
    std::vector<std::thread> senders;
    for (auto& result : results)
        senders.emplace_back([&] {
            while (!go) std::this_thread::yield();
            result = send();
        });
    go = true;
    // All threads must have finished before the results are read, since they write them without a
    // lock.
    for (auto& sender : senders) sender.join();

    int sent = 0;
    for (const auto& result : results) {
        if (result.status == 200) {
            ++sent;
            EXPECT_EQ(result.json().at("level"), 1);
        } else {
            // A sender that loses the claim gets the ordinary answer that nothing is due, the same
            // as if it had come later.
            EXPECT_EQ(result.body, R"({"error_key":"error.dunning.nothing_due"})");
        }
    }
    EXPECT_EQ(sent, 1);
    // One mail as well as one row: the level is claimed in the log before the mail goes out, so a
    // losing request never reaches the mail server.
    EXPECT_EQ(smtp_.messages().size(), 1u);
    EXPECT_EQ(count_rows(), "1");
}

TEST_F(DunningLettersTest, ChannelIsPostOnlyForExactlyPost) {
    // Without an address the post channel must still work, since the letter is printed and not
    // mailed.
    sql("UPDATE relations SET email = NULL WHERE company_id = ?1");
    auto post = send(R"({"channel":"post"})");
    ASSERT_EQ(post.status, 200) << post.body;
    EXPECT_EQ(post.body, R"({"channel":"post","level":1,"printable":true,"status":"sent"})");
    EXPECT_TRUE(smtp_.messages().empty());
    EXPECT_EQ(rows("channel || '|' || level_ordinal"), "post|1");

    sql("UPDATE relations SET email = 'jansen@example.test' WHERE company_id = ?1");
    // These are raw JSON values with their own quotes, so that null can be sent as a real null
    // beside the strings.
    for (const char* channel : {R"("Post")", R"(" post")", R"("")", R"("fax")", "null"}) {
        SCOPED_TRACE(channel);
        // Level 1 is named because the post letter has already logged it; without a level each of
        // these requests would find nothing due.
        auto res = send(fmt::format(R"({{"channel":{},"level":1}})", channel));
        ASSERT_EQ(res.status, 200) << res.body;
        EXPECT_EQ(res.json().at("channel"), "email");
        EXPECT_EQ(res.json().at("printable"), false);
    }
    EXPECT_EQ(smtp_.messages().size(), 5u);
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM dunning_log WHERE company_id = ?1 AND channel = 'email'",
                              {company_}),
              "5");
}

TEST_F(DunningLettersTest, FailuresAnswerTheirKeyAndLogNothing) {
    // The port is only known at run time, so the setups that need it take it as ?2 instead of
    // having it in their text.
    const auto closed = std::to_string(closed_port());
    // Each setup breaks one thing. A missing relation counts as a missing address, and an empty
    // SMTP host gives the same key as a mail server that does not answer.
    const struct {
        const char* name;
        const char* setup;
        const char* key;
    } cases[] = {
        {"no e-mail", "UPDATE relations SET email = NULL WHERE company_id = ?1", "error.delivery.no_email"},
        {"blank e-mail", "UPDATE relations SET email = '  ' WHERE company_id = ?1", "error.delivery.no_email"},
        {"no relation", "DELETE FROM relations WHERE company_id = ?1", "error.delivery.no_email"},
        {"no SMTP host", "UPDATE settings SET value = '' WHERE company_id = ?1 AND key = 'smtp_host'",
         "error.delivery.failed"},
        {"mail server down", "UPDATE settings SET value = ?2 WHERE company_id = ?1 AND key = 'smtp_port'",
         "error.delivery.failed"},
        {"engine down",
         "INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, 'pdf_renderer', 'nodl'), "
         "(?1, 'nodl_url', 'http://127.0.0.1:' || ?2)",
         "error.nodl.unreachable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case: the customer may have lost its address or be gone, and a
        // setting may have changed. add_relation is a plain INSERT, so the old row is removed
        // first.
        server_->exec("DELETE FROM relations WHERE company_id = ?1", {company_});
        add_relation("R1", "jansen@example.test");
        set("smtp_host", "127.0.0.1");
        set("smtp_port", std::to_string(smtp_.port()));
        set("pdf_renderer", "builtin");
        // A copy as std::string, for the search for ?2 that decides whether the closed port is
        // bound too.
        const std::string statement = c.setup;
        if (statement.find("?2") != std::string::npos)
            server_->exec(statement, {company_, closed});
        else
            sql(statement);
        LogCapture quiet;  // the failures' WARN lines stay out of the test output
        auto res = send();
        EXPECT_EQ(res.status, 400);
        EXPECT_EQ(res.body, fmt::format(R"({{"error_key":"{}"}})", c.key));
        // The level is claimed before the mail is sent, so a failure has to take its row back; a
        // row left behind would block the level.
        EXPECT_EQ(count_rows(), "0");
        // The level stays due: the post channel still sends it.
        auto post = send(R"({"channel":"post"})");
        // This also holds with the PDF engine down and with the customer deleted: sending by post
        // needs neither.
        EXPECT_EQ(post.status, 200) << post.body;
        // Removes the post letter, so that level 1 is due again for the next case.
        sql("DELETE FROM dunning_log WHERE company_id = ?1");
    }
    // The case with the engine down has a working mail server, so this also shows that no mail
    // leaves without its PDF.
    EXPECT_TRUE(smtp_.messages().empty());
}

TEST_F(DunningLettersTest, RunSendsNewestFirstAndPassesOverWhatIsNotDueOrReachable) {
    // Each extra row tests one reason to pass over an invoice: no address, a quote, no number,
    // fully paid, or 3 days overdue where the first level needs 7. The last four have the newest
    // created_at, so a run that took one would mail it first.
    add_relation("R2", std::nullopt);
    add_invoice("inv-b", "2025-0002", -40, "2025-02-01 10:00:00", "R2");
    add_invoice("inv-c", "2025-0003", -10, "2025-03-01 10:00:00");
    add_invoice("quote", "OFF-2025-0001", -40, "2025-04-01 10:00:00", "R1", "quote");
    add_invoice("draft", std::nullopt, -40, "2025-04-01 10:00:00");
    add_invoice("paid", "2025-0004", -40, "2025-04-01 10:00:00");
    add_invoice("not-due", "2025-0005", -3, "2025-04-01 10:00:00");
    server_->exec("INSERT INTO payments (company_id, id, invoice_id, amount, paid_on) VALUES (?1, 'p', 'paid', "
                  "'1210.00', ?2)",
                  {company_, day(0)});

    const auto first = run();
    // inv-b has no address and is in neither count: an unreachable customer is passed over, not
    // reported as a failure.
    EXPECT_EQ(first.sent, 2u);
    EXPECT_EQ(first.failed, 0u);
    const auto mails = smtp_.messages();
    ASSERT_EQ(mails.size(), 2u);
    // The mails, unlike rows(), show the order of sending: inv-c was created in March and goes
    // before inv-a from January.
    EXPECT_EQ(mails[0]["subject"], "Herinnering: factuur 2025-0003 (Betalingsherinnering)");
    EXPECT_EQ(mails[1]["subject"], "Herinnering: factuur 2025-0001 (Betalingsherinnering)");
    EXPECT_EQ(rows("invoice_id || '|' || level_ordinal || '|' || channel"), "inv-a|1|email;inv-c|1|email");

    // Once the letters are two weeks old the next run climbs one level where one
    // more is due, and only there.
    EXPECT_EQ(run().sent, 0u);
    age_letters(14);
    const auto second = run();
    // inv-a is 40 days overdue and past the 21 of level 2. inv-c is only 10 days overdue, so its
    // letter being old enough does not help.
    EXPECT_EQ(second.sent, 1u);
    EXPECT_EQ(rows("invoice_id || '|' || level_ordinal"), "inv-a|1;inv-c|1;inv-a|2");
}

// The log makes no difference between channels here: a letter sent by post counts as level 1, and
// its age starts the wait for level 2.
TEST_F(DunningLettersTest, RunFollowsALetterLoggedByPost) {
    ASSERT_EQ(send(R"({"channel":"post"})").status, 200);
    age_letters(14);
    EXPECT_EQ(run().sent, 1u);
    EXPECT_EQ(rows("level_ordinal || '|' || channel"), "1|post;2|email");
}

TEST_F(DunningLettersTest, RunWithTheMailServerDownLogsEveryFailureAndNoRow) {
    add_invoice("inv-b", "2025-0002", -40, "2025-02-01 10:00:00");
    set("smtp_port", std::to_string(closed_port()));
    LogCapture log;
    const auto result = run();
    EXPECT_EQ(result.sent, 0u);
    // A mail that cannot be sent does not end the run: the second invoice is still tried, and both
    // are counted.
    EXPECT_EQ(result.failed, 2u);
    EXPECT_EQ(count_rows(), "0");
    const std::string text = log.text();
    int warnings = 0;
    // Counts the level word with its spaces, so a WARN inside another word is not counted.
    for (auto at = text.find(" WARN "); at != std::string::npos; at = text.find(" WARN ", at + 1)) ++warnings;
    EXPECT_EQ(warnings, 2) << text;
    for (const char* number : {"2025-0001", "2025-0002"})
        EXPECT_NE(text.find(fmt::format("aanmaning niveau 1 van factuur {} ({}) niet verstuurd: ", number, company_)),
                  std::string::npos)
            << text;
    EXPECT_NE(text.find("quorvane_api::dunning"), std::string::npos);
}

TEST_F(DunningLettersTest, RunEndsAtALogRowThatCannotBeWritten) {
    add_invoice("inv-b", "2025-0002", -40, "2025-02-01 10:00:00");
    add_invoice("inv-c", "2025-0003", -40, "2025-03-01 10:00:00");
    // The trigger's name carries the company, and its condition names company and invoice, so rows
    // of other companies in the same database are not refused.
    const std::string trigger = "refuse_" + company_;
    server_->exec(fmt::format("CREATE TRIGGER {} BEFORE INSERT ON dunning_log WHEN NEW.company_id = '{}' AND "
                              "NEW.invoice_id = 'inv-b' BEGIN SELECT RAISE(ABORT, 'disk full'); END",
                              trigger, company_));
    // Called directly because run() treats an error as a test failure, and here the error is what
    // is expected.
    auto result = run_async(dunning::run_dunning_for_company(server_->state(), company_));
    // Dropped before the first assertion: a failing ASSERT leaves the test at once, and the
    // trigger would stay in the database.
    server_->exec("DROP TRIGGER " + trigger);
    ASSERT_FALSE(result.has_value());
    // A log that cannot be written ends the whole run with an error, unlike a failed mail, which
    // is only counted.
    EXPECT_EQ(http::error_key(result.error()), "error.internal");
    // inv-c was mailed and logged; inv-b was claimed first, so it got no mail; inv-a was not looked at.
    EXPECT_EQ(rows("invoice_id"), "inv-c");
    ASSERT_EQ(smtp_.messages().size(), 1u);
    EXPECT_EQ(smtp_.messages()[0]["subject"], "Herinnering: factuur 2025-0003 (Betalingsherinnering)");
}

}  // namespace
}  // namespace quorvane::testing
