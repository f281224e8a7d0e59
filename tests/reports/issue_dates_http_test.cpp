// The period views choose their documents in SQL by the stored issue date text,
// but count a document by the date that text reads as: a text that is not a
// plain "%Y-%m-%d" day ("2026-4-15", " 2026-05-02 ", "2026-02-30", "garbage")
// is judged by the rule like any other. Each document's net is a power of two,
// so a sum names the documents counted.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/dates.hpp"
#include "support/company_fixture.hpp"

namespace quorvane::testing {
namespace {

class IssueDatesTest : public CompanyTest {
protected:
    // A finalized document of one standard-rate line of `net`, stored as given.
    void stored(const std::string& id, const std::string& issue_date, const std::string& net,
                const std::string& kind = "invoice") {
        server_->exec(
            "INSERT INTO invoices (company_id, id, number, relation_id, issue_date, kind, status) VALUES (?1, ?2, ?3, "
            "'R1', ?4, ?5, 'sent')",
            {company_, id, "N-" + id, issue_date, kind});
        server_->exec(
            "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, unit_price, vat) "
            "VALUES (?1, ?2, 1, 'Werk', '1', ?3, 'standard')",
            {company_, id, net});
    }

    void SetUp() override {
        CompanyTest::SetUp();
        server_->exec("INSERT INTO relations (company_id, id, name) VALUES (?1, 'R1', 'Klant')", {company_});
    }

    nlohmann::json view(const std::string& path, const std::string& query = "") {
        auto res = server_->get(at(path, query));
        EXPECT_EQ(res.status, 200) << path << query << ": " << res.body;
        return res.status == 200 ? res.json() : nlohmann::json();
    }
};

TEST_F(IssueDatesTest, ThePeriodReportsCountEveryDocumentWhoseDateReadsWithinThePeriod) {
    stored("first_of_q2", "2026-04-01", "1.00");
    stored("last_of_q2", "2026-06-30", "2.00");
    stored("last_of_q1", "2026-03-31", "4.00");
    stored("first_of_q3", "2026-07-01", "8.00");
    stored("short_form", "2026-4-15", "16.00");      // reads 2026-04-15
    stored("with_blanks", " 2026-05-02 ", "32.00");  // reads 2026-05-02
    stored("no_such_day", "2026-02-30", "64.00");    // reads 1970-01-01
    stored("no_date", "garbage", "128.00");          // reads 1970-01-01
    stored("leap_day", "2024-02-29", "256.00");
    stored("no_leap_day", "2023-02-29", "512.00");      // reads 1970-01-01
    stored("past_month_end", "2026-06-31", "1024.00");  // reads 1970-01-01
    stored("quote", "2026-4-16", "2048.00", "quote");   // never counted

    struct Case {
        std::string query;
        std::string net;  // of the documents counted
    };
    const std::vector<Case> cases = {
        {"&from=2026-04-01&to=2026-06-30", "51.00"},
        {"&from=2026-04&to=2026-06-30T", "51.00"},
        {"&to=2026-03-31", "1988.00"},
        {"&from=2026-07-01", "8.00"},
        {"&from=1970-01-01&to=1970-12-31", "1728.00"},
        {"&from=2024-02-29&to=2024-02-29", "256.00"},
        {"&from=2024-02-29&to=2024-02-28", "0"},
        {"", "2047.00"},
    };
    for (const auto& c : cases) {
        const auto revenue = view("reports/revenue", c.query);
        EXPECT_EQ(revenue["total"]["net"], c.net) << c.query;
        const auto vat = view("reports/vat", c.query);
        const auto net = vat["rows"].empty() ? std::string("0") : vat["rows"][0]["net"].get<std::string>();
        EXPECT_EQ(net, c.net) << c.query;
    }
    // The documents that read as 1970-01-01 land in that month's bucket.
    const auto old = view("reports/revenue", "&to=1970-12-31");
    ASSERT_EQ(old["by_month"].size(), 1u) << old.dump();
    EXPECT_EQ(old["by_month"][0]["key"], "1970-01");
    EXPECT_EQ(old["by_month"][0]["net"], "1728.00");
}

TEST_F(IssueDatesTest, TheDashboardCountsThisYearsDocumentsWhateverTheFormOfTheirDate) {
    const Date today = today_local();
    stored("this_month", fmt::format("{}-{}-1", today.year, today.month), "1.00");  // reads the 1st
    stored("new_year", fmt::format("{}-01-01", today.year), "2.00");
    stored("last_year", fmt::format("{}-12-31", today.year - 1), "4.00");
    stored("no_date", "garbage", "8.00");
    const bool january = today.month == 1;

    const auto summary = view("dashboard/summary");
    EXPECT_EQ(summary["revenue_year"], "3.63");
    EXPECT_EQ(summary["revenue_month"], january ? "3.63" : "1.21");
    EXPECT_EQ(summary["vat"].dump(), R"([{"net":"3.00","treatment":"standard","vat":"0.63"}])");
    // Every numbered invoice is open (no payments); the recent ones by date read.
    EXPECT_EQ(summary["open"]["count"], 4);
    ASSERT_EQ(summary["recent"].size(), 4u);
    EXPECT_EQ(summary["recent"][3]["issue_date"], "1970-01-01");

    EXPECT_EQ(view("dashboard/top-customers", "&period=year")["items"].dump(), R"([{"name":"Klant","total":"3.63"}])");
    EXPECT_EQ(view("dashboard/top-customers")["items"].dump(),
              fmt::format(R"([{{"name":"Klant","total":"{}"}}])", january ? "3.63" : "1.21"));

    const auto years = view("dashboard/revenue", "&period=year")["points"];
    ASSERT_EQ(years.size(), 5u);
    EXPECT_EQ(years[4]["gross"], "3.63");
    EXPECT_EQ(years[3]["gross"], "4.84");
    const auto months = view("dashboard/revenue", "&period=month")["points"];
    ASSERT_EQ(months.size(), 12u);
    EXPECT_EQ(months[11]["gross"], january ? "3.63" : "1.21");
}

}  // namespace
}  // namespace quorvane::testing
