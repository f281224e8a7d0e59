// Recurring templates through the real server: saving with its checks and ids,
// reading, listing, deleting, and the rows behind them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/dates.hpp"
#include "support/company_fixture.hpp"
#include "template_lines.hpp"

namespace quorvane::testing {
namespace {

// A template body for relation R1; the members of `changes` (a JSON object's
// members without braces) replace or add to the base ones.
std::string template_body(const std::string& changes = "") {
    // next_run lies far from start_date on purpose: a new template has to ignore it and start on
    // 2025-01-31, so a kept 1999-01-01 would show up.
    auto body = nlohmann::ordered_json::parse(fmt::format(
        R"({{"relation_id":"R1","title":"Hosting","start_date":"2025-01-31","next_run":"1999-01-01","lines":[{}]}})",
        hosting_line));
    // Empty `changes` parse as an empty object and leave the base as it is. A member is replaced
    // as a whole, so giving "lines" drops the base line instead of adding to it.
    const auto replaced = nlohmann::ordered_json::parse("{" + changes + "}");
    for (const auto& [key, value] : replaced.items()) body[key] = value;
    return body.dump();
}

std::string error(const std::string& key) { return fmt::format(R"({{"error_key":"{}"}})", key); }

class TemplatesTest : public CompanyTest {
protected:
    // The path that post(), get() and del() of the base class work on.
    TemplatesTest() : CompanyTest("recurring") {}

    void SetUp() override {
        CompanyTest::SetUp();
        add_relation(company_, "R1");
    }

    static void add_relation(const std::string& company, const std::string& id) {
        server_->exec("INSERT INTO relations (company_id, id, name) VALUES (?1, ?2, 'Acme')", {company, id});
    }

    // A column name cannot be a bound parameter, so `column` is pasted into the query and may also
    // be an SQL expression such as "relation_id || '|' || title". The id is bound.
    std::string stored(const std::string& column, const std::string& id) {
        return server_->scalar(
            fmt::format("SELECT {} FROM recurring_templates WHERE company_id = ?1 AND id = ?2", column),
            {company_, id});
    }
    std::string count() {
        return server_->scalar("SELECT COUNT(*) FROM recurring_templates WHERE company_id = ?1", {company_});
    }
};

TEST_F(TemplatesTest, ANewTemplateGetsACounterIdAndStartsOnItsStartDate) {
    auto saved = post(template_body());
    EXPECT_EQ(saved.status, 200);
    EXPECT_EQ(saved.body, R"({"id":"0001","status":"saved"})");

    auto read = get("0001");
    ASSERT_EQ(read.status, 200);
    // Members that were not sent come back with their defaults: EUR, monthly, a term of 30 days,
    // active and not sent automatically. The reply has its members in alphabetical order, while
    // the stored lines below keep an order of their own.
    EXPECT_EQ(read.body, fmt::format(R"({{"active":true,"auto_send":false,"company_id":"{}","currency":"EUR",)"
                                     R"("end_date":null,"frequency":"monthly","id":"0001","lines":[{{)"
                                     R"("catalog_item_id":null,"description":"Hosting","discount_pct":null,)"
                                     R"("line_nr":1,"line_type":"item","quantity":"1","unit":null,)"
                                     R"("unit_price":"100.00","vat":"standard"}}],"next_run":"2025-01-31",)"
                                     R"("notes":null,"payment_term_days":30,"prices_include_vat":false,)"
                                     R"("reference":null,"relation_id":"R1","start_date":"2025-01-31",)"
                                     R"("title":"Hosting"}})",
                                     company_));
    EXPECT_EQ(stored("lines_json", "0001"),
              R"([{"line_nr":1,"line_type":"item","description":"Hosting","quantity":"1","unit":null,)"
              R"("unit_price":"100.00","vat":"standard","discount_pct":null,"catalog_item_id":null}])");

    // Blank ids are new templates too; the counter is the company's own.
    EXPECT_EQ(post(template_body(R"("id":"   ")")).json().at("id"), "0002");
    // The counter is the company's own (named with blanks around it), and a save
    // refused for its relation draws no id.
    const std::string other = "/api/v1/recurring?company_id=%20" + company_ + "_other%20";
    EXPECT_EQ(server_->post_json(other, template_body()).status, 400);  // no relation R1 there yet
    add_relation(company_ + "_other", "R1");
    // The id is 0001 although a save was refused just before, so that save used up no number. The
    // company comes from the query with its blanks trimmed; the company_id in the body has no
    // effect.
    EXPECT_EQ(server_->post_json(other, template_body(R"("company_id":"ignored")")).body,
              R"({"id":"0001","status":"saved"})");
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM recurring_templates WHERE company_id = 'ignored'"), "0");
}

TEST_F(TemplatesTest, ChecksRefuseInTheirOrderAndStoreNothing) {
    struct Case {
        std::string extra;
        int status;
        std::string reply;
    };
    // Where a body has two faults, the reply names the one checked first: the relation before the
    // title, and the quantity before the price, even when the price is the unreadable "?". In the
    // last case the price is only 1, yet the line is refused under the price key because of the
    // large quantity it is multiplied by.
    const std::vector<Case> cases = {
        {R"("relation_id":"  ","title":"")", 400, error("error.invoice.no_relation")},
        {R"("title":" ")", 400, error("error.recurring.title_required")},
        {R"("lines":[])", 400, error("error.invoice.no_lines")},
        {R"("end_date":"2025-01-30")", 400, error("error.recurring.end_before_start")},
        {R"("lines":[{"line_nr":1,"description":"x","quantity":"1","unit_price":"1e15","vat":"exempt"}])", 400,
         error("error.invoice.invalid_price")},
        {R"("lines":[{"line_nr":1,"description":"x","quantity":"1000000000000000","unit_price":"?","vat":"standard"}])",
         400, error("error.invoice.invalid_quantity")},
        {R"("lines":[{"line_nr":1,"description":"x","quantity":"900000000000000","unit_price":"1","vat":"standard"}])",
         400, error("error.invoice.invalid_price")},
    };
    for (const auto& c : cases) {
        auto res = post(template_body(c.extra));
        EXPECT_EQ(res.status, c.status) << c.extra;
        EXPECT_EQ(res.body, c.reply) << c.extra;
    }
    EXPECT_EQ(count(), "0");
    // No counter row exists either, so a refused save does not draw an id.
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM sequences WHERE company_id = ?1", {company_}), "0");

    // Leaving "lines" out is a different fault from sending an empty array: the body does not fit
    // the expected shape and gets 422 instead of 400.
    auto no_lines = post(R"({"relation_id":"R1","title":"x","start_date":"2025-01-31","next_run":"2025-01-31"})");
    EXPECT_EQ(no_lines.status, 422);
    EXPECT_NE(no_lines.body.find("lines"), std::string::npos) << no_lines.body;

    EXPECT_EQ(post(template_body(R"("end_date":"2025-01-31")")).status, 200);
}

TEST_F(TemplatesTest, AnUnknownRelationIsRefusedOnCreateAndOnUpdate) {
    // This relation exists, but for another company, so the second case shows that the lookup is
    // bound to the template's own company.
    add_relation(company_ + "_other", "ELSEWHERE");
    // Saved under its own id, which draws nothing from the counter; the check for an empty
    // sequences table at the end relies on that.
    ASSERT_EQ(post(template_body(R"("id":"T-X")")).status, 200);
    const struct {
        const char* label;
        const char* changes;
    } cases[] = {
        {"new template", R"("relation_id":"NOPE")"},
        {"new template, relation of another company", R"("relation_id":"ELSEWHERE")"},
        {"relation id differing in blanks", R"("relation_id":" R1")"},
        {"new template with its own id", R"("id":"T-NEW","relation_id":"NOPE")"},
        {"update of a stored template", R"("id":"T-X","relation_id":"NOPE","title":"Changed")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto res = post(template_body(c.changes));
        EXPECT_EQ(res.status, 400);
        EXPECT_EQ(res.body, error("error.invoice.unknown_relation"));
    }
    EXPECT_EQ(count(), "1");
    // The refused update changed nothing: the title is still the base one and not "Changed".
    EXPECT_EQ(stored("relation_id || '|' || title", "T-X"), "R1|Hosting");
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM sequences WHERE company_id = ?1", {company_}), "0");
}

// With an id in the body the sent next_run is kept, where a new template would be set to its start
// date. A second save under the same id updates the row, so the count stays at 1.
TEST_F(TemplatesTest, AnOwnIdKeepsItsNextRunAndReplacesTheTemplateOfThatId) {
    EXPECT_EQ(post(template_body(R"("id":"T-X","next_run":"2030-05-05")")).body, R"({"id":"T-X","status":"saved"})");
    EXPECT_EQ(get("T-X").json().at("next_run"), "2030-05-05");
    EXPECT_EQ(post(template_body(R"("id":"T-X","title":"Renamed","next_run":"2030-06-06","active":false)")).status,
              200);
    auto read = get("T-X").json();
    EXPECT_EQ(read.at("title"), "Renamed");
    EXPECT_EQ(read.at("next_run"), "2030-06-06");
    EXPECT_EQ(read.at("active"), false);
    EXPECT_EQ(count(), "1");
}

TEST_F(TemplatesTest, ADrawnIdNeverOverwritesATemplateAClientNamedSo) {
    ASSERT_EQ(post(template_body(R"("id":"0001","title":"Mine")")).status, 200);
    // The counter would give 0001 first, but a client already took that id, so the draw moves on
    // to 0002 and leaves the client's template alone.
    EXPECT_EQ(post(template_body()).body, R"({"id":"0002","status":"saved"})");
    EXPECT_EQ(get("0001").json().at("title"), "Mine");
    EXPECT_EQ(count(), "2");
}

TEST_F(TemplatesTest, ListsByTitleInByteOrderAndReadsUnreadableLinesAsNone) {
    ASSERT_EQ(post(template_body(R"("id":"b","title":"b")")).status, 200);
    ASSERT_EQ(post(template_body(R"("id":"A","title":"A")")).status, 200);
    // Puts values into the row that reading does not accept: "Standard" and "Weekly" with a
    // capital, and a month 13. Each falls back on its own, to no lines, monthly and today, so one
    // bad field does not keep the template out of the list.
    server_->exec(
        R"(UPDATE recurring_templates SET lines_json = '[{"line_nr":1,"description":"x","quantity":"1",)"
        R"("unit_price":"1","vat":"Standard"}]', frequency = 'Weekly', next_run = '2024-13-01' WHERE company_id = ?1 AND id = 'b')",
        {company_});
    auto list = server_->get(at("recurring"));
    ASSERT_EQ(list.status, 200);
    const auto items = list.json().at("items");
    // The size is asserted first because the checks below index both items. "b" was saved before
    // "A", so the order shown is not that of saving.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].at("title"), "A");
    EXPECT_EQ(items[1].at("title"), "b");
    EXPECT_EQ(items[1].at("lines"), nlohmann::json::array());
    EXPECT_EQ(items[1].at("frequency"), "monthly");
    EXPECT_EQ(items[1].at("next_run"), format_date(today_local()));
}

TEST_F(TemplatesTest, ReadAndDeleteByIdAndTheRunPathIsNoId) {
    EXPECT_EQ(get("nope").status, 404);
    EXPECT_EQ(get("nope").body, error("error.not_found"));
    // Deleting an id that does not exist gives the same reply as deleting a stored one, while
    // reading it gives 404.
    EXPECT_EQ(del("nope").body, R"({"status":"deleted"})");
    ASSERT_EQ(post(template_body()).status, 200);
    EXPECT_EQ(del("0001").body, R"({"status":"deleted"})");
    EXPECT_EQ(count(), "0");
    // "run" is the path that starts a run by POST. It is not taken as a template id, so GET and
    // DELETE get 405 and not the 404 or "deleted" of an unknown id.
    EXPECT_EQ(get("run").status, 405);
    EXPECT_EQ(del("run").status, 405);
}

}  // namespace
}  // namespace quorvane::testing
