// A payment with 28 decimals beside an invoice of cents: every view that adds
// the open amounts up still answers, its sum rounded to the places that fit.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "support/company_fixture.hpp"
#include "support/sample_values.hpp"

namespace quorvane::testing {
namespace {

constexpr const char* tiny = "0.0000000000000000000000000001";

class SubCentPaymentTest : public CompanyTest {
protected:
    void SetUp() override {
        CompanyTest::SetUp();
        server_->exec("INSERT INTO relations (company_id, id, name) VALUES (?1, 'R1', 'Acme')", {company_});
    }

    // A finalized zero-rated invoice of one line at `price`, issued and due today.
    std::string invoice(const std::string& price) {
        auto res = server_->post_json(
            at("invoices"),
            fmt::format(R"({{"relation_id":"R1","issue_date":"{0}","due_date":"{0}","lines":[{{"line_nr":1,)"
                        R"("description":"Werk","quantity":"1","unit_price":"{1}","vat":"zero"}}]}})",
                        day(), price));
        EXPECT_EQ(res.status, 200) << res.body;
        const auto id = res.json().at("id").get<std::string>();
        EXPECT_EQ(server_->post_json(at("invoices/" + id + "/finalize"), "{}").status, 200);
        return id;
    }
    std::string number_of(const std::string& id) {
        return server_->scalar("SELECT number FROM invoices WHERE company_id = ?1 AND id = ?2", {company_, id});
    }
    // The reply of a view that must answer 200.
    HttpResult view(const std::string& path) {
        auto res = server_->get(at(path));
        EXPECT_EQ(res.status, 200) << path << ": " << res.body;
        return res;
    }
};

TEST_F(SubCentPaymentTest, EveryViewAnswersWithItsSumRoundedToThePlacesThatFit) {
    const auto small = invoice("1.00");
    const auto large = invoice("100.00");
    // Created in that order, a second apart, so that "newest created first" is one order.
    for (const auto& [id, time] : {std::pair{small, "2024-01-01 10:00:00"}, std::pair{large, "2024-01-01 10:00:01"}})
        server_->exec("UPDATE invoices SET created_at = ?3 WHERE company_id = ?1 AND id = ?2", {company_, id, time});
    EXPECT_EQ(server_->post_json(at("invoices/" + small + "/payments"), fmt::format(R"({{"amount":"{}"}})", tiny)).body,
              R"({"open":"0.9999999999999999999999999999","paid":"0.0000000000000000000000000001","status":"recorded"})");

    // 100.00 + 0.9999999999999999999999999999 is 100.9999999999999999999999999999:
    // 31 digits, two more than 96 bits hold. At 26 places it fits, rounded up.
    const std::string open_total = "101.00000000000000000000000000";

    auto open_items = view("reports/open-items").json();
    EXPECT_EQ(open_items["total_open"], open_total);
    EXPECT_EQ(open_items["items"].size(), 2u);
    // Each invoice's own open amount fits exactly: newest created first.
    EXPECT_EQ(open_items["items"][0]["open"], "100.00");
    EXPECT_EQ(open_items["items"][1]["open"], "0.9999999999999999999999999999");
    EXPECT_EQ(open_items["items"][1]["paid"], tiny);

    auto summary = view("dashboard/summary").json();
    EXPECT_EQ(summary["open"].dump(), fmt::format(R"({{"count":2,"total":"{}"}})", open_total));
    EXPECT_EQ(summary["overdue"].dump(), R"({"count":0,"total":"0"})");
    // Revenue adds the gross totals, 1.00 + 100.00: nothing to round.
    EXPECT_EQ(summary["revenue_year"], "101.00");

    // Both are due today, so both fall in the first week.
    auto liquidity = view("dashboard/liquidity").json();
    EXPECT_EQ(liquidity["weeks"][0]["amount"], open_total);
    EXPECT_EQ(liquidity["overdue"], "0");
    EXPECT_EQ(liquidity["later"], "0");

    // Zero-rated lines have a VAT of plain 0.
    EXPECT_EQ(view("reports/revenue").json()["total"].dump(), R"({"gross":"101.00","net":"101.00","vat":"0"})");

    // One row per document, so each open amount is written exactly; one issue
    // date, so newest created first.
    EXPECT_EQ(view("export/invoices.csv").body,
              fmt::format("nummer,soort,datum,vervaldatum,relatie,status,netto,btw,bruto,betaald,openstaand\n"
                          "{0},invoice,{2},{2},Acme,sent,100.00,0,100.00,0,100.00\n"
                          "{1},invoice,{2},{2},Acme,partially_paid,1.00,0,1.00,{3},0.9999999999999999999999999999\n",
                          number_of(large), number_of(small), day(), tiny));
    EXPECT_EQ(view("export/relations.csv").body,
              "nummer,naam,contact,email,telefoon,kvk,btw,adres,postcode,plaats,land,iban,segment\n"
              "R1,Acme,,,,,,,,,NL,,zakelijk\n");
}

}  // namespace
}  // namespace quorvane::testing
