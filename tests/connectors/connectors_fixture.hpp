#pragma once
// The connector HTTP tests: one shared single-user server, a company per test,
// and helpers to configure, run and inspect integrations.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "support/company_fixture.hpp"

namespace quorvane::testing {

class ConnectorsTest : public CompanyTest {
protected:
    // Creates an integration of the test's company and gives its id.
    std::string create(const std::string& provider, const std::string& config, const std::string& credentials,
                       const std::string& extra = "") {
        auto res = server_->post_json(
            "/api/v1/integrations",
            fmt::format(R"({{"company_id":"{}","provider":"{}","name":"Koppeling","config":{},"credentials":{}{}}})",
                        company_, provider, config, credentials, extra.empty() ? "" : "," + extra));
        EXPECT_EQ(res.status, 200) << res.body;
        return res.status == 200 ? res.json().at("id").get<std::string>() : std::string();
    }

    HttpResult sync(const std::string& id) { return server_->post_json(at("integrations/" + id + "/sync"), "{}"); }
    HttpResult test_connection(const std::string& id) {
        return server_->post_json(at("integrations/" + id + "/test"), "{}");
    }

    // The first column of the first row, with ?1 the test's company.
    std::string scalar(const std::string& sql) { return server_->scalar(sql, {company_}); }
    std::string count(const std::string& table, const std::string& where = "1") {
        return scalar(fmt::format("SELECT COUNT(*) FROM {} WHERE company_id = ?1 AND ({})", table, where));
    }

    // A finalized invoice of a relation of the company over one line of `price`
    // (standard VAT, prices without VAT); its number.
    std::string numbered_invoice(const std::string& price, const std::string& currency = "EUR") {
        server_->exec("INSERT OR IGNORE INTO relations (company_id, id, name) VALUES (?1, '000001', 'Klant')",
                      {company_});
        auto res = server_->post_json(
            at("invoices"),
            fmt::format(R"({{"relation_id":"000001","issue_date":"2025-01-10","currency":"{}","lines":[)"
                        R"({{"line_nr":1,"description":"Werk","quantity":"1","unit_price":"{}","vat":"standard"}}]}})",
                        currency, price));
        EXPECT_EQ(res.status, 200) << res.body;
        const auto id = res.json().at("id").get<std::string>();
        auto fin = server_->post_json(at("invoices/" + id + "/finalize"), "{}");
        EXPECT_EQ(fin.status, 200) << fin.body;
        return fin.json().at("number").get<std::string>();
    }
};

}  // namespace quorvane::testing
