// Till lines, the batch view and the day close through the real server with
// API keys: lines checked when pushed, one paid invoice per register and day
// made of exactly the lines it read, and no line accepted for a closed day.
#include <gtest/gtest.h>

#include <algorithm>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/dates.hpp"
#include "integration_fixture.hpp"

namespace quorvane::testing {
namespace {

constexpr auto day = "2026-03-02";

std::string masked(const std::string& body) {
    return std::regex_replace(body, std::regex(R"("id":"[0-9a-f]{32}")"), R"("id":"ID")");
}

class PosTest : public IntegrationTest {
protected:
    // A till line of register `register_` on the test day; `changes` (a JSON
    // object) replaces or adds members.
    HttpResult line(const std::string& ref, const std::string& changes = "{}", const std::string& register_ = "1") {
        nlohmann::json body{{"register", register_}, {"external_ref", ref},   {"description", "Koffie"},
                            {"quantity", "2"},       {"unit_price", "12.10"}, {"business_day", day}};
        body.update(nlohmann::json::parse(changes));
        return push("pos/transactions", body.dump());
    }
    HttpResult close(const std::string& extra = "", const std::string& register_ = "1") {
        return push("pos/close", fmt::format(R"({{"register":"{}","business_day":"{}"{}}})", register_, day, extra));
    }
    HttpResult batch(const std::string& register_ = "1") {
        return fetch(fmt::format("pos/batch?register={}&business_day={}", register_, day));
    }
    std::string open_lines() { return scalar("SELECT COUNT(*) FROM pos_transactions WHERE company_id = ?1 AND invoice_id IS NULL"); }
};

TEST_F(PosTest, LinesAreStoredOnceAndTheOpenDayShowsTheirTotal) {
    EXPECT_EQ(line("r1", "{}", " 1 ").body, R"({"accepted":true,"business_day":"2026-03-02","register":"1"})");
    EXPECT_EQ(line(" r1 ", R"({"description":"Thee","unit_price":"1.00"})").body,
              R"({"accepted":false,"business_day":"2026-03-02","register":"1"})");
    EXPECT_EQ(line("r1", "{}", "2").json().at("accepted"), true) << "another register";
    EXPECT_EQ(scalar("SELECT description || '|' || unit_price || '|' || vat FROM pos_transactions WHERE "
                     "company_id = ?1 AND register = '1'"),
              "Koffie|12.10|standard");
    EXPECT_EQ(batch().body, R"({"business_day":"2026-03-02","closed":false,"open_count":1,"open_total":"24.20","register":"1"})");
    EXPECT_EQ(batch("9").body, R"({"business_day":"2026-03-02","closed":false,"open_count":0,"open_total":"0","register":"9"})");

    // Without a day, today's local date is used and echoed.
    const auto today = format_date(today_local());
    EXPECT_EQ(push("pos/transactions", R"({"register":"1","external_ref":"r9","description":"x","business_day":"  "})")
                  .json()
                  .at("business_day"),
              today);
    EXPECT_EQ(fetch("pos/batch?register=1").json().at("business_day"), today);
}

struct LineRefusal {
    const char* name;
    const char* members;
    const char* key;
};

class PosLineRefusalTest : public PosTest, public ::testing::WithParamInterface<LineRefusal> {};

TEST_P(PosLineRefusalTest, IsRefusedAtPushTimeAndNothingIsStored) {
    const auto res = push("pos/transactions", fmt::format(R"({{"description":"x",{}}})", GetParam().members));
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, error(GetParam().key));
    EXPECT_EQ(count("pos_transactions"), "0");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PosLineRefusalTest,
    ::testing::Values(
        LineRefusal{"blank_register", R"("register":" ","external_ref":" ")", "error.pos.register_required"},
        LineRefusal{"blank_reference", R"("register":"1","external_ref":" ")", "error.integration.external_ref_required"},
        LineRefusal{"quantity_abc", R"("register":"1","external_ref":"r","quantity":"abc")",
                    "error.invoice.invalid_quantity"},
        LineRefusal{"price_with_comma", R"("register":"1","external_ref":"r","unit_price":"12,50")",
                    "error.invoice.invalid_price"},
        LineRefusal{"vat_in_capitals", R"("register":"1","external_ref":"r","vat":"Reduced")",
                    "error.invoice.invalid_vat"},
        LineRefusal{"price_at_the_amount_limit", R"("register":"1","external_ref":"r","unit_price":"1e15")",
                    "error.invoice.invalid_price"},
        LineRefusal{"amount_at_the_amount_limit",
                    R"("register":"1","external_ref":"r","quantity":"100000000","unit_price":"10000000")",
                    "error.invoice.invalid_price"},
        // 900000000000000.00 with 21% VAT on top is 1089000000000000.00.
        LineRefusal{"vat_on_top_beyond_the_amount_limit",
                    R"("register":"1","external_ref":"r","unit_price":"900000000000000.00")",
                    "error.invoice.invalid_price"}),
    [](const auto& info) { return std::string(info.param.name); });

// A line that would bring its day's invoice to 10^15 -- with VAT on top of the
// prices, or with prices that include it -- is refused and not stored, so that
// every day whose lines were accepted can be closed either way.
TEST_F(PosTest, ALineThatWouldTakeItsDayToTheAmountLimitIsRefused) {
    struct Line {
        std::string price;
        std::string vat;
    };
    struct Case {
        std::string what;
        std::vector<Line> lines;  // pushed in order; all but the last are accepted
        bool last_accepted;
        bool close_including_vat;
        std::string total;  // of the close
    };
    const std::vector<Case> cases = {
        {"zero-rated lines to a cent below", {{"500000000000000.00", "zero"}, {"499999999999999.99", "zero"}}, true,
         false, "999999999999999.99"},
        {"zero-rated lines to the limit", {{"500000000000000.00", "zero"}, {"500000000000000.00", "zero"}}, false,
         false, "500000000000000.00"},
        // 826446280991735.53 + 21% of it, 173553719008264.46.
        {"VAT on top to a cent below", {{"826446280991735.53", "standard"}}, true, false, "999999999999999.99"},
        {"VAT on top to the limit", {{"0.01", "exempt"}, {"826446280991735.53", "standard"}}, false, false, "0.01"},
        // With VAT on top: net 980000000000000.00, VAT -172200000000000.00. With
        // prices including VAT the first line's net is only -677685950413223.14,
        // so the net reaches 1122314049586776.86.
        {"prices including VAT to beyond the limit",
         {{"-820000000000000.00", "standard"}, {"900000000000000.00", "exempt"}, {"900000000000000.00", "zero"}},
         false, true, "80000000000000.00"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string register_ = "limit-" + std::to_string(i);
        for (std::size_t n = 0; n < c.lines.size(); ++n) {
            const bool last = n + 1 == c.lines.size();
            const auto res =
                line("r" + std::to_string(n),
                     fmt::format(R"({{"quantity":"1","unit_price":"{}","vat":"{}"}})", c.lines[n].price, c.lines[n].vat),
                     register_);
            if (!last || c.last_accepted) {
                EXPECT_EQ(res.json().at("accepted"), true) << res.body;
            } else {
                EXPECT_EQ(res.status, 400);
                EXPECT_EQ(res.body, error("error.invoice.invalid_price"));
            }
        }
        const std::size_t stored = c.lines.size() - (c.last_accepted ? 0 : 1);
        EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM pos_transactions WHERE company_id = ?1 AND register = ?2",
                                  {company_, register_}),
                  std::to_string(stored));
        const auto closed =
            close(fmt::format(R"(,"prices_include_vat":{})", c.close_including_vat ? "true" : "false"), register_);
        EXPECT_EQ(closed.status, 200) << closed.body;
        EXPECT_EQ(closed.json().at("total"), c.total);
    }
}

// A push knows from the day's bound (what its lines can add up to, either way)
// that the day stays closable while that bound is below the limit, and adds up
// the day's lines once it is not: lines accepted on the bound count towards it,
// and the line that would take the day to the limit is still refused.
TEST_F(PosTest, LinesAcceptedOnTheDaysBoundCountTowardsTheLimit) {
    const std::vector<std::pair<std::string, bool>> pushes{
        {"200000000000000.00", true},  // the day added up: bound 4 x 10^14 (either way 2)
        {"200000000000000.00", true},  // on the bound: 8 x 10^14
        {"200000000000000.00", true},  // the bound would reach the limit: added up, 6 x 10^14
        {"200000000000000.00", true},  {"250000000000000.00", false}, {"199999999999999.99", true},
    };
    for (std::size_t n = 0; n < pushes.size(); ++n) {
        const auto res = line("b" + std::to_string(n),
                              fmt::format(R"({{"quantity":"1","unit_price":"{}","vat":"zero"}})", pushes[n].first));
        EXPECT_EQ(res.status, pushes[n].second ? 200 : 400) << "push " << n << ": " << res.body;
    }
    const auto closed = close();
    ASSERT_EQ(closed.status, 200) << closed.body;
    EXPECT_EQ(closed.json().at("total"), "999999999999999.99");
}

TEST_F(PosTest, TheDayCloseMakesOnePaidInvoiceOfTheDaysLinesAndARepeatAnswersIt) {
    ASSERT_EQ(line("r1").status, 200);
    ASSERT_EQ(line("r2", R"({"description":"Thee","quantity":"1","unit_price":"3.00","vat":"reduced"})").status, 200);
    ASSERT_EQ(line("r3", R"({"description":"Taart","quantity":"-1","unit_price":"4.50"})").status, 200);
    const auto closed = close();
    ASSERT_EQ(closed.status, 200) << closed.body;
    EXPECT_EQ(masked(closed.body),
              R"({"external_ref":"pos-close-1-2026-03-02","id":"ID","kind":"invoice","number":"2026-0001",)"
              R"("open":"0.00","paid":"22.70","status":"paid","total":"22.70"})");
    const auto id = closed.json().at("id").get<std::string>();
    EXPECT_EQ(server_->scalar("SELECT group_concat(line_nr || ' ' || description || ' ' || quantity || ' ' || vat, "
                              "';') FROM (SELECT * FROM invoice_lines WHERE invoice_id = ?1 ORDER BY line_nr)",
                              {id}),
              "1 Koffie 2 standard;2 Thee 1 reduced;3 Taart -1 standard");
    EXPECT_EQ(server_->scalar("SELECT reference || '|' || issue_date || '|' || due_date FROM invoices WHERE id = ?1",
                              {id}),
              "Kassa 1 2026-03-02|2026-03-02|2026-03-02");
    EXPECT_EQ(payments(), "22.70|" + format_date(today_local()) + "|external|pos-close-1-2026-03-02");
    EXPECT_EQ(scalar("SELECT name || '|' || country || '|' || segment || '|' || lang FROM relations "
                     "WHERE company_id = ?1"),
              "Kassa 1|NL|consument|nl");
    EXPECT_EQ(open_lines(), "0");

    EXPECT_EQ(close().body, closed.body);
    EXPECT_EQ(count("invoices"), "1");
    EXPECT_EQ(count("payments"), "1");
    EXPECT_EQ(masked(batch().body),
              R"({"business_day":"2026-03-02","closed":true,"external_ref":"pos-close-1-2026-03-02","id":"ID",)"
              R"("kind":"invoice","number":"2026-0001","open":"0.00","paid":"22.70","register":"1","status":"paid",)"
              R"("total":"22.70"})");
}

TEST_F(PosTest, ALinePushedAfterTheCloseIsRefusedWhileAResentOneIsAnsweredAsKnown) {
    ASSERT_EQ(line("r1").status, 200);
    ASSERT_EQ(close().status, 200);
    const auto late = line("r2");
    EXPECT_EQ(late.status, 409);
    EXPECT_EQ(late.body, error("error.integration.day_closed"));
    EXPECT_EQ(count("pos_transactions"), "1");
    EXPECT_EQ(line("r1").body, R"({"accepted":false,"business_day":"2026-03-02","register":"1"})");
    EXPECT_EQ(line("r3", R"({"business_day":"2026-03-03"})").status, 200) << "the next day is open";
}

TEST_F(PosTest, CloseRefusalsWriteNothing) {
    EXPECT_EQ(close().body, error("error.pos.nothing_to_close"));
    EXPECT_EQ(push("pos/close", R"({"register":" "})").body, error("error.pos.register_required"));
    EXPECT_EQ(fetch("pos/batch?register=%20").body, error("error.pos.register_required"));
    EXPECT_EQ(fetch("pos/batch").status, 400);
    EXPECT_EQ(count("relations"), "0");
    EXPECT_EQ(count("external_refs"), "0");
}

TEST_F(PosTest, NetPricesGetTheirVatOnTopAndEachRegisterHasItsOwnRelation) {
    ASSERT_EQ(line("r1", "{}", "2").status, 200);
    const auto closed = close(R"(,"prices_include_vat":false)", "2");
    EXPECT_EQ(closed.json().at("total"), "29.28");
    ASSERT_EQ(line("r1", R"({"business_day":"Z-17"})", "3").status, 200);
    const auto z = push("pos/close", R"({"register":"3","business_day":"Z-17"})");
    ASSERT_EQ(z.status, 200) << z.body;
    EXPECT_EQ(z.json().at("external_ref"), "pos-close-3-Z-17");
    EXPECT_EQ(server_->scalar("SELECT issue_date FROM invoices WHERE id = ?1", {z.json().at("id").get<std::string>()}),
              format_date(today_local()));
    EXPECT_EQ(scalar("SELECT group_concat(name, ';') FROM (SELECT name FROM relations WHERE company_id = ?1 ORDER BY id)"),
              "Kassa 2;Kassa 3");
}

TEST_F(PosTest, LinesPushedDuringConcurrentClosesAreEitherInvoicedOrRefused) {
    std::vector<int> statuses(20);
    std::vector<std::string> closes(5);
    ASSERT_EQ(line("r0").status, 200);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < statuses.size(); ++i)
        threads.emplace_back([&, i] { statuses[i] = line("r" + std::to_string(i + 1)).status; });
    for (auto& c : closes) threads.emplace_back([&] { c = close().body; });
    for (auto& t : threads) t.join();
    for (const auto& c : closes) EXPECT_EQ(c, closes[0]);
    for (const auto s : statuses) EXPECT_TRUE(s == 200 || s == 409) << s;

    // Every stored line is on the one invoice: none is left open, none marked without being on it.
    EXPECT_EQ(count("invoices"), "1");
    EXPECT_EQ(open_lines(), "0");
    const auto stored = count("pos_transactions");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM invoice_lines WHERE company_id = ?1"), stored);
    EXPECT_EQ(std::to_string(1 + std::count(statuses.begin(), statuses.end(), 200)), stored);
}

}  // namespace
}  // namespace quorvane::testing
