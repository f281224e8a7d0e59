#pragma once
// A company of its own per test (see CompanyTest), with an API key of that
// company, helpers for the integration routes and the rows behind them.
//
//   TEST_F(SalesPushTest, X) { auto res = push("sales", R"({"external_ref":"s-1", ...})"); }
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "support/company_fixture.hpp"
#include "support/webhook_receiver.hpp"

namespace quorvane::testing {

class IntegrationTest : public CompanyTest {
protected:
    void SetUp() override {
        CompanyTest::SetUp();
        key_ = api_key(company_);
    }

    // A new API key of `company`, as the whole token.
    static std::string api_key(const std::string& company) {
        auto res = server_->post_json("/api/v1/api-keys", fmt::format(R"({{"name":"shop","company_id":"{}"}})", company));
        EXPECT_EQ(res.status, 200) << res.body;
        return res.status == 200 ? res.json().at("token").get<std::string>() : std::string();
    }

    // POST of a JSON body to /api/v1/integration/<path> with the test's key (or `key`).
    HttpResult push(const std::string& path, const std::string& body, const std::string& key = "") {
        return server_->post_json("/api/v1/integration/" + path, body, bearer(key));
    }
    HttpResult fetch(const std::string& path, const std::string& key = "") {
        return server_->get("/api/v1/integration/" + path, bearer(key));
    }
    Headers bearer(const std::string& key) const { return {{"authorization", "Bearer " + (key.empty() ? key_ : key)}}; }

    // A relation of the test's company, inserted straight into the table.
    void add_relation(const std::string& id, const std::string& name = "Acme", const std::string& email = "") {
        server_->exec("INSERT INTO relations (company_id, id, name, email) VALUES (?1, ?2, ?3, NULLIF(?4, ''))",
                      {company_, id, name, email});
    }
    void set_setting(const std::string& key, const std::string& value) {
        server_->exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)",
                      {company_, key, value});
    }
    // Webhook events of the test's company go to `receiver`.
    void send_events_to(const WebhookReceiver& receiver) { set_setting("webhook_url", receiver.url("/hook")); }

    // The first column of the first row of `sql`, with ?1 the test's company.
    std::string scalar(const std::string& sql) { return server_->scalar(sql, {company_}); }
    std::string count(const std::string& table) {
        return scalar(fmt::format("SELECT COUNT(*) FROM {} WHERE company_id = ?1", table));
    }
    // The payments of the company as "amount|paid_on|method|reference" joined by ";".
    std::string payments() {
        return scalar(
            "SELECT group_concat(amount || '|' || paid_on || '|' || method || '|' || IFNULL(reference, 'NULL'), ';') "
            "FROM (SELECT * FROM payments WHERE company_id = ?1 ORDER BY rowid)");
    }

    static std::string error(const std::string& key) { return fmt::format(R"({{"error_key":"{}"}})", key); }

    std::string key_;
};

}  // namespace quorvane::testing
