// GET /api/v1/invoices lists newest created first; documents made within one
// second (created_at holds whole seconds) come newest stored first.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/company_fixture.hpp"

namespace quorvane::testing {
namespace {

class DocumentListTest : public CompanyTest {};

std::vector<std::string> ids(const HttpResult& res) {
    const auto reply = res.json();
    std::vector<std::string> out;
    for (const auto& item : reply.at("items")) out.push_back(item.at("invoice").at("id").get<std::string>());
    return out;
}

// created_at holds whole seconds; within one second the last stored comes first,
// whatever the kinds, and the documents of other seconds keep their places.
TEST_F(DocumentListTest, DocumentsMadeWithinOneSecondComeNewestFirst) {
    server_->exec("INSERT INTO relations (company_id, id, name) VALUES (?1, 'R1', 'Klant')", {company_});
    std::vector<std::string> made;
    for (const char* kind : {"credit_note", "invoice", "quote"}) {
        auto res = server_->post_json(at("invoices"),
                                      fmt::format(R"({{"kind":"{}","relation_id":"R1","issue_date":"2026-03-01",)"
                                                  R"("lines":[{{"line_nr":1,"description":"Werk","quantity":"1",)"
                                                  R"("unit_price":"10.00","vat":"standard"}}]}})",
                                                  kind));
        ASSERT_EQ(res.status, 200) << res.body;
        made.push_back(res.json().at("id").get<std::string>());
    }
    // The three within one second, between an older and a newer document.
    server_->exec("UPDATE invoices SET created_at = '2026-03-02 09:00:00' WHERE company_id = ?1", {company_});
    server_->exec(
        "INSERT INTO invoices (company_id, id, relation_id, issue_date, created_at) VALUES "
        "(?1, 'older', 'R1', '2026-03-01', '2026-03-02 08:59:59'), "
        "(?1, 'newer', 'R1', '2026-03-01', '2026-03-02 09:00:01')",
        {company_});

    const auto res = server_->get(at("invoices"));
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(ids(res), (std::vector<std::string>{"newer", made[2], made[1], made[0], "older"}));
    const auto drafts = server_->get(at("invoices", "&status=draft"));
    ASSERT_EQ(drafts.status, 200) << drafts.body;
    EXPECT_EQ(ids(drafts), (std::vector<std::string>{"newer", made[2], made[1], made[0], "older"}));
}

}  // namespace
}  // namespace quorvane::testing
