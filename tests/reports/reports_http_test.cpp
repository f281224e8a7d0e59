// Reports, CSV exports and the dashboard through the real server: documents
// made and finalized through the API, payments written as rows, the replies
// compared byte for byte.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/dates.hpp"
#include "support/company_fixture.hpp"
#include "support/sample_values.hpp"

namespace quorvane::testing {
namespace {

// Today's local date moved by `days`, as "%Y-%m-%d".
using quorvane::testing::day;

struct Doc {
    std::string kind = "invoice";
    std::string relation = "R1";
    std::string issued = day();
    std::string due{};  // none when empty
    std::string lines = R"([{"line_nr":1,"description":"Werk","quantity":"1","unit_price":"100.00","vat":"standard"}])";
    bool finalize = true;
};

std::string line(const std::string& price, const std::string& vat = "standard") {
    return fmt::format(R"([{{"line_nr":1,"description":"Werk","quantity":"1","unit_price":"{}","vat":"{}"}}])", price,
                       vat);
}

class ReportsTest : public CompanyTest {
protected:
    HttpResult fetch(const std::string& path, const std::string& query = "") { return server_->get(at(path, query)); }

    // The JSON text of a 200 reply.
    std::string json(const std::string& path, const std::string& query = "") {
        auto res = fetch(path, query);
        EXPECT_EQ(res.status, 200) << res.body;
        return res.body;
    }

    void relation(const std::string& id, const std::string& name) {
        server_->exec("INSERT INTO relations (company_id, id, name) VALUES (?1, ?2, ?3)", {company_, id, name});
    }

    std::string make(const Doc& doc) {
        const std::string due = doc.due.empty() ? "" : fmt::format(R"("due_date":"{}",)", doc.due);
        auto res = server_->post_json(at("invoices"), fmt::format(R"({{"kind":"{}","relation_id":"{}",)"
                                                                  R"("issue_date":"{}",{}"lines":{}}})",
                                                                  doc.kind, doc.relation, doc.issued, due, doc.lines));
        EXPECT_EQ(res.status, 200) << res.body;
        const auto id = res.json().at("id").get<std::string>();
        if (doc.finalize) {
            auto fin = server_->post_json(at("invoices/" + id + "/finalize"), "{}");
            EXPECT_EQ(fin.status, 200) << fin.body;
        }
        return id;
    }

    void pay(const std::string& invoice_id, const std::string& amount) {
        static int n = 0;
        server_->exec("INSERT INTO payments (company_id, id, invoice_id, amount, paid_on) VALUES (?1, ?2, ?3, ?4, ?5)",
                      {company_, fmt::format("p{}", ++n), invoice_id, amount, day()});
    }

    // A stored line that no longer reads as a decimal quantity.
    void spoil(const std::string& invoice_id) {
        server_->exec("UPDATE invoice_lines SET quantity = 'x' WHERE company_id = ?1 AND invoice_id = ?2",
                      {company_, invoice_id});
    }
};

TEST_F(ReportsTest, RevenueAndVatCountCreditNotesNegativeWithinTheTextPeriod) {
    relation("R1", "Acme");
    make({.issued = "2024-03-05"});
    make({.issued = "2024-03-10"});
    make({.kind = "credit_note", .issued = "2024-03-20", .lines = line("50.00")});
    make({.kind = "quote", .issued = "2024-03-20"});
    make({.issued = "2024-03-21", .finalize = false});

    EXPECT_EQ(json("reports/revenue"),
              R"({"by_customer":[{"gross":"181.50","key":"Acme","net":"150.00","vat":"31.50"}],)"
              R"("by_month":[{"gross":"181.50","key":"2024-03","net":"150.00","vat":"31.50"}],)"
              R"("total":{"gross":"181.50","net":"150.00","vat":"31.50"}})");
    EXPECT_EQ(json("reports/vat"), R"({"rows":[{"net":"150.00","treatment":"standard","vat":"31.50"}]})");

    EXPECT_EQ(nlohmann::json::parse(json("reports/revenue", "&to=2024-03-15"))["total"]["net"], "200.00");
    EXPECT_EQ(json("reports/revenue", "&to=2024-03"),
              R"({"by_customer":[],"by_month":[],"total":{"gross":"0","net":"0","vat":"0"}})");
    EXPECT_EQ(nlohmann::json::parse(json("reports/revenue", "&from=2024-03-10T00:00:00"))["total"]["net"], "-50.00");
    EXPECT_EQ(json("reports/vat", "&period=x"), json("reports/vat"));

    auto twice = fetch("reports/vat", "&from=a&from=b");
    EXPECT_EQ(twice.status, 400);
    EXPECT_TRUE(twice.body.starts_with("Failed to deserialize query string: ")) << twice.body;
}

TEST_F(ReportsTest, ABadLineFailsOnlyTheReportsThatCountItsDocument) {
    relation("R1", "Acme");
    const auto id = make({.issued = "2023-01-10"});
    spoil(id);
    EXPECT_EQ(fetch("reports/revenue", "&from=2024-01-01").status, 200);
    for (const char* path : {"reports/revenue", "reports/vat", "reports/open-items", "export/invoices.csv",
                             "dashboard/liquidity", "dashboard/summary"}) {
        SCOPED_TRACE(path);
        auto res = fetch(path);
        EXPECT_EQ(res.status, 400);
        EXPECT_EQ(res.body, R"({"error_key":"error.invoice.invalid_quantity"})");
    }
}

TEST_F(ReportsTest, OpenItemsListTheMostOverdueFirstWithWhatIsOpen) {
    relation("R1", "Acme");
    make({.due = day(5), .lines = line("100.00")});
    const auto late = make({.issued = day(-60), .due = day(-40), .lines = line("1000.00")});
    pay(late, "600.00");
    const auto paid = make({.due = day(-90)});
    pay(paid, "121.00");
    make({.kind = "credit_note", .due = day(-90)});

    const auto reply = nlohmann::json::parse(json("reports/open-items"));
    ASSERT_EQ(reply["items"].size(), 2u);
    const auto& first = reply["items"][0];
    EXPECT_EQ(first["id"], late);
    EXPECT_EQ(first["open"], "610.00");
    EXPECT_EQ(first["paid"], "600.00");
    EXPECT_EQ(first["gross"], "1210.00");
    EXPECT_EQ(first["days_overdue"], 40);
    EXPECT_EQ(first["relation"], "Acme");
    EXPECT_TRUE(reply["items"][1]["days_overdue"].is_null());
    EXPECT_EQ(reply["total_open"], "731.00");
    EXPECT_EQ(json("reports/open-items", "&from=2099-01-01"), reply.dump());
}

TEST_F(ReportsTest, RelationsExportIsTheFixedCsvFile) {
    relation("000002", "Jansen, Smit & Co");
    server_->exec(
        "INSERT INTO relations (company_id, id, name, email, iban, segment) VALUES (?1, '000001', "
        "'Bakker', 'b@example.nl', 'NL91ABNA0417164300', 'consument')",
        {company_});
    auto res = fetch("export/relations.csv");
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(res.header("content-type"), "text/csv; charset=utf-8");
    EXPECT_EQ(res.header("content-disposition"), "attachment; filename=\"relaties.csv\"");
    const std::string country =
        server_->scalar("SELECT country FROM relations WHERE company_id = ?1 LIMIT 1", {company_});
    const std::string segment =
        server_->scalar("SELECT segment FROM relations WHERE company_id = ?1 AND id = '000002'", {company_});
    EXPECT_EQ(res.body,
              fmt::format("nummer,naam,contact,email,telefoon,kvk,btw,adres,postcode,plaats,land,iban,segment\n"
                          "000001,Bakker,,b@example.nl,,,,,,,{0},NL91ABNA0417164300,consument\n"
                          "000002,\"Jansen, Smit & Co\",,,,,,,,,{0},,{1}\n",
                          country, segment));
}

TEST_F(ReportsTest, InvoicesExportListsNumberedDocumentsByIssueDate) {
    relation("R1", "Acme");
    const auto march = make({.issued = "2024-03-01"});
    pay(march, "121");
    make({.kind = "credit_note", .issued = "2024-01-15", .due = "2024-02-15"});
    make({.issued = "2024-02-10", .finalize = false});

    auto res = fetch("export/invoices.csv", "&from=2024-03-01");
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(res.header("content-disposition"), "attachment; filename=\"facturen.csv\"");
    EXPECT_EQ(res.header("content-type"), "text/csv; charset=utf-8");
    EXPECT_EQ(res.body,
              "nummer,soort,datum,vervaldatum,relatie,status,netto,btw,bruto,betaald,openstaand\n"
              "CN-2024-0001,credit_note,2024-01-15,2024-02-15,Acme,sent,100.00,21.00,121.00,0,121.00\n"
              "2024-0001,invoice,2024-03-01,,Acme,sent,100.00,21.00,121.00,121,0.00\n");
}

TEST_F(ReportsTest, DashboardOfAnEmptyCompany) {
    EXPECT_EQ(json("dashboard/summary"),
              R"({"drafts":0,"integrations":[],"open":{"count":0,"total":"0"},"overdue":{"count":0,"total":"0"},)"
              R"("recent":[],"revenue_month":"0","revenue_year":"0","top_open":[],"vat":[]})");
    std::string weeks;
    for (int i = 0; i < 6; ++i) weeks += fmt::format(R"({}{{"amount":"0","start":"{}"}})", i ? "," : "", day(7 * i));
    EXPECT_EQ(json("dashboard/liquidity"), fmt::format(R"({{"later":"0","overdue":"0","weeks":[{}]}})", weeks));
    const auto series = nlohmann::json::parse(json("dashboard/revenue", "&period=Week"));
    EXPECT_EQ(series["period"], "month");
    ASSERT_EQ(series["points"].size(), 12u);
    EXPECT_EQ(series["points"].back()["key"], day().substr(0, 7));
    EXPECT_EQ(nlohmann::json::parse(json("dashboard/revenue", "&period=quarter"))["points"].size(), 8u);
    EXPECT_EQ(nlohmann::json::parse(json("dashboard/revenue", "&period=year"))["points"].size(), 5u);
    EXPECT_EQ(json("dashboard/top-customers", "&period=week"), R"({"items":[],"period":"month"})");
}

TEST_F(ReportsTest, DashboardSummaryCountsRevenueVatOpenAndDrafts) {
    relation("R1", "Acme");
    const std::string two_lines =
        R"([{"line_nr":1,"description":"A","quantity":"1","unit_price":"100.00","vat":"standard"},)"
        R"({"line_nr":2,"description":"B","quantity":"1","unit_price":"10.00","vat":"exempt"}])";
    make({.due = day(), .lines = two_lines});
    make({.finalize = false});
    make({.kind = "quote", .finalize = false});
    make({.kind = "credit_note", .lines = line("31.00", "exempt")});

    const auto summary = nlohmann::json::parse(json("dashboard/summary"));
    EXPECT_EQ(summary["drafts"], 1);
    EXPECT_EQ(summary["revenue_month"], "100.00");
    EXPECT_EQ(summary["vat"].dump(), R"([{"net":"-21.00","treatment":"exempt","vat":"0"},)"
                                     R"({"net":"100.00","treatment":"standard","vat":"21.00"}])");
    EXPECT_EQ(summary["open"].dump(), R"({"count":1,"total":"131.00"})");
    EXPECT_EQ(summary["overdue"]["count"], 0);
    ASSERT_EQ(summary["top_open"].size(), 1u);
    EXPECT_TRUE(summary["top_open"][0]["days_overdue"].is_null());
    EXPECT_EQ(summary["recent"][0]["relation"], "Acme");
    EXPECT_EQ(summary["recent"][0]["gross"], "131.00");

    server_->exec(
        "INSERT INTO integrations (company_id, id, provider, name, created_at) "
        "VALUES (?1, 'i1', 'woocommerce', 'shop', '2024-01-01T00:00:00+00:00')",
        {company_});
    EXPECT_EQ(nlohmann::json::parse(json("dashboard/summary"))["integrations"].dump(),
              R"([{"last_status":null,"last_sync_at":null,"name":"shop","provider":"woocommerce"}])");
}

TEST_F(ReportsTest, RevenueSeriesAndTopCustomersSubtractCreditNotes) {
    relation("R1", "Alpha");
    relation("R2", "Beta");
    make({.lines = line("100.00", "exempt")});
    make({.lines = line("100.00", "exempt")});
    make({.relation = "R2", .lines = line("100.00", "exempt")});
    make({.kind = "credit_note", .lines = line("21.00", "exempt")});

    const auto series = nlohmann::json::parse(json("dashboard/revenue"));
    EXPECT_EQ(series["points"].back()["gross"], "279.00");
    EXPECT_EQ(json("dashboard/top-customers"),
              R"({"items":[{"name":"Alpha","total":"179.00"},{"name":"Beta","total":"100.00"}],"period":"month"})");
    EXPECT_EQ(nlohmann::json::parse(json("dashboard/top-customers", "&limit=0"))["items"].size(), 1u);
    EXPECT_EQ(fetch("dashboard/top-customers", "&limit=%2B5").status, 200);
    EXPECT_EQ(fetch("dashboard/top-customers", "&limit=abc").status, 400);

    make({.kind = "credit_note", .relation = "R2", .lines = line("150.00", "exempt")});
    EXPECT_EQ(json("dashboard/top-customers"), R"({"items":[{"name":"Alpha","total":"179.00"}],"period":"month"})");
}

TEST_F(ReportsTest, LiquidityPlacesOpenAmountsByDueDate) {
    relation("R1", "Acme");
    const std::string fifty = line("50.00", "exempt");
    const auto overdue = make({.due = day(-1), .lines = fifty});
    make({.due = day(), .lines = fifty});
    make({.due = day(41), .lines = fifty});
    make({.due = day(42), .lines = fifty});
    make({.issued = day(-3), .lines = fifty});
    make({.kind = "credit_note", .due = day(), .lines = fifty});

    auto reply = nlohmann::json::parse(json("dashboard/liquidity"));
    EXPECT_EQ(reply["overdue"], "100.00");
    EXPECT_EQ(reply["weeks"][0]["amount"], "50.00");
    EXPECT_EQ(reply["weeks"][5]["amount"], "50.00");
    EXPECT_EQ(reply["weeks"][5]["start"], day(35));
    EXPECT_EQ(reply["later"], "50.00");

    pay(overdue, "50.00");
    EXPECT_EQ(nlohmann::json::parse(json("dashboard/liquidity"))["overdue"], "50.00");
}

}  // namespace
}  // namespace quorvane::testing
