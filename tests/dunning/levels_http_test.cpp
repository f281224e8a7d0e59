// The ladder and the letter texts through the real server: listing, saving with
// counter ids and the checks in their order, deleting, and the stored rows.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "support/company_fixture.hpp"

namespace quorvane::testing {
namespace {

// post and del take no path of their own; they work on the route given to the base class here.
class DunningLevelsTest : public CompanyTest {
protected:
    DunningLevelsTest() : CompanyTest("dunning/levels") {}

    HttpResult list() { return server_->get(at("dunning/levels")); }
    // Gives "" as long as no number has been drawn, because the sequence row does not exist yet.
    std::string counter() {
        return server_->scalar("SELECT current FROM sequences WHERE company_id = ?1 AND name = 'dunning_level'",
                               {company_});
    }
    // Sorted by id, not by ordinal as the route's list is. With no levels left, group_concat gives
    // NULL, which arrives as the text "NULL".
    std::string rows() {
        return server_->scalar(
            "SELECT group_concat(row, ',') FROM (SELECT id || ':' || name AS row FROM dunning_levels "
            "WHERE company_id = ?1 ORDER BY id)",
            {company_});
    }
};

TEST_F(DunningLevelsTest, FreshDatabaseHasTheBuiltInLadder) {
    auto res = server_->get("/api/v1/dunning/levels");
    ASSERT_EQ(res.status, 200);
    // The whole body is compared, so this fixes the format too: keys in alphabetical order and
    // amounts and rates as strings, with "0" where a level has none.
    EXPECT_EQ(
        res.body,
        R"({"items":[)"
        R"({"active":true,"company_id":"default","cost_mode":"none","days_after_due":7,"fixed_amount":"0","id":"0001","include_interest":false,"interest_rate":"0","name":"Betalingsherinnering","ordinal":1},)"
        R"({"active":true,"company_id":"default","cost_mode":"fixed","days_after_due":21,"fixed_amount":"15","id":"0002","include_interest":false,"interest_rate":"0","name":"Aanmaning","ordinal":2},)"
        R"({"active":true,"company_id":"default","cost_mode":"wik","days_after_due":35,"fixed_amount":"0","id":"0003","include_interest":true,"interest_rate":"8","name":"Laatste sommatie","ordinal":3}]})");
}

TEST_F(DunningLevelsTest, NewLevelsGetCounterIdsAndRefusalsDrawNone) {
    EXPECT_EQ(list().body, R"({"items":[]})");
    auto first =
        post(R"({"ordinal":4,"name":"Incasso","days_after_due":60,"cost_mode":"fixed","fixed_amount":"25.50"})");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, R"({"id":"0001","status":"saved"})");
    // The refused request stands between two good ones to show that it draws no number: the next
    // level gets 0002, not 0003.
    EXPECT_EQ(post(R"({"ordinal":1,"name":"  ","days_after_due":1})").status, 400);
    // An id of only spaces counts as no id, so the counter supplies one.
    EXPECT_EQ(post(R"({"id":" ","ordinal":1,"name":"Tweede","days_after_due":1})").body,
              R"({"id":"0002","status":"saved"})");
    EXPECT_EQ(counter(), "2");
    EXPECT_EQ(rows(), "0001:Incasso,0002:Tweede");
    // The amount is stored as it was sent, with its trailing zero.
    EXPECT_EQ(
        server_->scalar("SELECT fixed_amount FROM dunning_levels WHERE company_id = ?1 AND id = '0001'", {company_}),
        "25.50");
}

TEST_F(DunningLevelsTest, OwnIdIsKeptAndOverwrittenWithoutDrawing) {
    EXPECT_EQ(post(R"({"id":"X-1","ordinal":1,"name":"Oud","days_after_due":1})").body,
              R"({"id":"X-1","status":"saved"})");
    // Sets the creation time to a value that the second save cannot produce by itself, so the
    // check below can tell an update that keeps it from one that writes it anew.
    server_->exec("UPDATE dunning_levels SET created_at = '2020-01-01 00:00:00' WHERE company_id = ?1", {company_});
    EXPECT_EQ(post(R"({"id":"X-1","ordinal":2,"name":"Nieuw","days_after_due":5,"active":false})").body,
              R"({"id":"X-1","status":"saved"})");
    EXPECT_EQ(counter(), "");
    EXPECT_EQ(rows(), "X-1:Nieuw");
    // The columns are glued together: ordinal 2, days 5, active 0, and then the creation time that
    // was kept.
    EXPECT_EQ(server_->scalar("SELECT ordinal || days_after_due || active || created_at FROM dunning_levels "
                              "WHERE company_id = ?1",
                              {company_}),
              "2502020-01-01 00:00:00");
}

// The first body breaks three rules and gets the key for the name, which shows that this check
// comes first. A negative amount is refused only in fixed mode and a negative rate only with
// interest on; elsewhere the value is stored though unused. A rate above 100 is allowed.
TEST_F(DunningLevelsTest, ChecksInTheirOrder) {
    const struct {
        const char* body;
        int status;
        const char* reply;
    } cases[] = {
        {R"({"name":" ","ordinal":0,"days_after_due":-1})", 400, R"({"error_key":"error.dunning.name_required"})"},
        {R"({"name":"A","ordinal":0,"days_after_due":1})", 400, R"({"error_key":"error.dunning.invalid_ordinal"})"},
        {R"({"name":"A","ordinal":1,"days_after_due":-1})", 400, R"({"error_key":"error.dunning.invalid_days"})"},
        {R"({"name":"A","ordinal":1,"days_after_due":0,"cost_mode":"fixed","fixed_amount":"-0.01"})", 400,
         R"({"error_key":"error.dunning.invalid_amount"})"},
        {R"({"name":"A","ordinal":1,"days_after_due":0,"include_interest":true,"interest_rate":"-1"})", 400,
         R"({"error_key":"error.dunning.invalid_rate"})"},
        {R"({"id":"a","name":"A","ordinal":1,"days_after_due":0,"cost_mode":"wik","fixed_amount":"-0.01"})", 200,
         R"({"id":"a","status":"saved"})"},
        {R"({"id":"b","name":"A","ordinal":1,"days_after_due":0,"include_interest":false,"interest_rate":"-1"})", 200,
         R"({"id":"b","status":"saved"})"},
        {R"({"id":"c","name":"A","ordinal":1,"days_after_due":0,"include_interest":true,"interest_rate":"150"})", 200,
         R"({"id":"c","status":"saved"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto res = post(c.body);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, c.reply);
    }
    // Neither the refusals nor the saves with an id of their own have touched the counter.
    EXPECT_EQ(counter(), "");
    // All three levels have ordinal 1, so the expected order a, b, c comes from something other
    // than the ordinal.
    auto listed = list().json().at("items");
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].at("fixed_amount"), "-0.01");
    EXPECT_EQ(listed[1].at("interest_rate"), "-1");
}

// The limit is 10^15 on either side of zero: 999999999999999.99 is saved, 1e15 is refused. Unlike
// the check for negative values it also holds where the value is unused, as with x2, whose mode is
// none, and x4, which has interest off.
TEST_F(DunningLevelsTest, AmountsAndRatesAtTheLimitAreRefusedInEveryMode) {
    const struct {
        const char* members;
        const char* key;  // nullptr: saved
    } cases[] = {
        {R"("id":"a","cost_mode":"fixed","fixed_amount":"999999999999999.99")", nullptr},
        {R"("id":"b","include_interest":true,"interest_rate":"999999999999999.99")", nullptr},
        {R"("id":"x1","cost_mode":"fixed","fixed_amount":"1e15")", "error.dunning.invalid_amount"},
        {R"("id":"x2","cost_mode":"none","fixed_amount":"-1000000000000000")", "error.dunning.invalid_amount"},
        {R"("id":"x3","include_interest":true,"interest_rate":"1e20")", "error.dunning.invalid_rate"},
        {R"("id":"x4","include_interest":false,"interest_rate":"1e15")", "error.dunning.invalid_rate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        // The members are pasted into an otherwise valid level, so only the amount or rate can
        // cause a refusal. Doubled braces come out as single ones.
        auto res = post(fmt::format(R"({{"name":"A","ordinal":1,"days_after_due":0,{}}})", c.members));
        EXPECT_EQ(res.status, c.key ? 400 : 200);
        if (c.key) {
            EXPECT_EQ(res.body, fmt::format(R"({{"error_key":"{}"}})", c.key));
        }
    }
    // Only the two values just below the limit were stored; a refusal leaves nothing behind.
    EXPECT_EQ(rows(), "a:A,b:A");
}

TEST_F(DunningLevelsTest, RequestCompanyWinsAndInactiveLevelsAreListedByOrdinal) {
    // The company in the query, trimmed of its encoded spaces, wins over the one in the body.
    ASSERT_EQ(server_
                  ->post_json(fmt::format("/api/v1/dunning/levels?company_id=%20{}%20", company_),
                              R"({"company_id":"other","id":"b","ordinal":2,"name":"B","days_after_due":1})")
                  .status,
              200);
    ASSERT_EQ(post(R"({"id":"a","ordinal":1,"name":"A","days_after_due":1,"active":false})").status, 200);
    ASSERT_EQ(post(R"({"id":"c","ordinal":2,"name":"C","days_after_due":1})").status, 200);
    // The ordinals are 1, 2 and 2. Level a comes first although it was saved after b, and it is
    // listed although it is inactive.
    auto items = list().json().at("items");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].at("id"), "a");
    EXPECT_EQ(items[0].at("active"), false);
    EXPECT_EQ(items[1].at("company_id"), company_);
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM dunning_levels WHERE company_id = 'other'"), "0");
}

TEST_F(DunningLevelsTest, DeleteAndWhatTheRouteRefuses) {
    ASSERT_EQ(post(R"({"id":"a","ordinal":1,"name":"A","days_after_due":1})").status, 200);
    // A text cell refers to a level by its ordinal and not by its id, which is why it outlives the
    // level deleted below.
    server_->exec("INSERT INTO dunning_texts (company_id, level_ordinal, segment) VALUES (?1, 1, '*')", {company_});
    // Deleting an id that does not exist gets the same answer as a real deletion, so a repeated
    // request does no harm.
    EXPECT_EQ(del("nope").body, R"({"status":"deleted"})");
    EXPECT_EQ(del("a").body, R"({"status":"deleted"})");
    EXPECT_EQ(rows(), "NULL");
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM dunning_texts WHERE company_id = ?1", {company_}), "1");

    EXPECT_EQ(server_->send_json(Method::put, at("dunning/levels"), "{}").status, 405);
    // request() sends the body without a JSON content type, and that alone is refused, though the
    // content would be valid.
    auto plain =
        server_->request(Method::post, at("dunning/levels"), R"({"ordinal":1,"name":"A","days_after_due":1})");
    EXPECT_EQ(plain.status, 415);
    // Amounts travel as strings; a JSON number is well-formed but has the wrong type, hence 422
    // and not 400.
    auto number = post(R"({"ordinal":1,"name":"A","days_after_due":1,"fixed_amount":15})");
    EXPECT_EQ(number.status, 422);
    EXPECT_EQ(rows(), "NULL");
}

TEST_F(DunningLevelsTest, StoredTextsThatDoNotReadAsDecimalsAreZero) {
    // Written past the route, which would not store a text such as 'abc'. Reading must cope with
    // it: text that is no decimal becomes 0, outer spaces are dropped, and 1e2 is read as 100.
    server_->exec(
        "INSERT INTO dunning_levels (company_id, id, ordinal, name, cost_mode, fixed_amount, interest_rate) VALUES "
        "(?1, 'a', 1, 'A', 'Wik', 'abc', ' 12.50 '), (?1, 'b', 2, 'B', 'fixed', '', '1e2')",
        {company_});
    auto items = list().json().at("items");
    ASSERT_EQ(items.size(), 2u);
    // Modes are matched with their exact capitals, so 'Wik' is unknown and reads as none.
    EXPECT_EQ(items[0].at("cost_mode"), "none");
    EXPECT_EQ(items[0].at("fixed_amount"), "0");
    EXPECT_EQ(items[0].at("interest_rate"), "12.50");
    EXPECT_EQ(items[1].at("cost_mode"), "fixed");
    EXPECT_EQ(items[1].at("fixed_amount"), "0");
    EXPECT_EQ(items[1].at("interest_rate"), "100");
}

class DunningTextsTest : public CompanyTest {
protected:
    HttpResult save(const std::string& body) { return server_->send_json(Method::put, at("dunning/texts"), body); }
    HttpResult list() { return server_->get(at("dunning/texts")); }
    HttpResult remove(const std::string& path) { return server_->request(Method::delete_, at(path)); }
    // The values are pasted in without JSON escaping, so they must not contain quotes or
    // backslashes.
    static std::string cell(int ordinal, const std::string& segment, const std::string& subject = "S",
                            const std::string& body = "B") {
        return fmt::format(R"({{"level_ordinal":{},"segment":"{}","subject":"{}","body":"{}"}})", ordinal, segment,
                           subject, body);
    }
};

TEST_F(DunningTextsTest, CellsAreListedByOrdinalThenSegment) {
    EXPECT_EQ(list().body, R"({"items":[]})");
    EXPECT_EQ(save(cell(2, "*")).body, R"({"status":"saved"})");
    EXPECT_EQ(save(cell(1, "zakelijk")).body, R"({"status":"saved"})");
    // The body's company loses to the one in the query, and an empty subject and body are
    // accepted: at sending time such fields fall back on the built-in text.
    EXPECT_EQ(save(R"({"company_id":"acme","level_ordinal":1,"segment":"*","subject":"","body":""})").body,
              R"({"status":"saved"})");
    // Saving the same ordinal and segment again overwrites the cell, so the list below holds three
    // cells after four saves.
    EXPECT_EQ(save(cell(1, "zakelijk", "Tweede", "Keer")).status, 200);
    // The cells were saved in another order than they are listed. Within ordinal 1 the '*' comes
    // before "zakelijk", as it does in ASCII.
    EXPECT_EQ(
        list().body,
        fmt::format(R"({{"items":[)"
                    R"({{"body":"","company_id":"{0}","level_ordinal":1,"segment":"*","subject":""}},)"
                    R"({{"body":"Keer","company_id":"{0}","level_ordinal":1,"segment":"zakelijk","subject":"Tweede"}},)"
                    R"({{"body":"B","company_id":"{0}","level_ordinal":2,"segment":"*","subject":"S"}}]}})",
                    company_));
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM dunning_texts WHERE company_id = 'acme'"), "0");
}

TEST_F(DunningTextsTest, SegmentIsStoredAsSentButMustNotBeBlank) {
    auto blank = save(cell(1, "   "));
    EXPECT_EQ(blank.status, 400);
    EXPECT_EQ(blank.body, R"({"error_key":"error.dunning.segment_required"})");
    // The blank check looks at the trimmed segment, but the stored one keeps its spaces. Ordinals
    // are not compared with the ladder: 7 and -1 are saved although this company has no such
    // levels.
    EXPECT_EQ(save(cell(7, " zakelijk ")).status, 200);
    EXPECT_EQ(save(cell(-1, "x")).status, 200);
    EXPECT_EQ(server_->scalar("SELECT group_concat(level_ordinal || '[' || segment || ']', ',') FROM dunning_texts "
                              "WHERE company_id = ?1",
                              {company_}),
              "-1[x],7[ zakelijk ]");
}

TEST_F(DunningTextsTest, DeleteByOrdinalAndDecodedSegment) {
    ASSERT_EQ(save(cell(1, "*")).status, 200);
    ASSERT_EQ(save(cell(1, "a b")).status, 200);
    // The segment is part of the path, so it arrives encoded: %2A is '*' and %20 a space. Without
    // decoding, the cell would not be found and would still be in the list below.
    EXPECT_EQ(remove("dunning/texts/1/%2A").body, R"({"status":"deleted"})");
    EXPECT_EQ(remove("dunning/texts/1/a%20b").body, R"({"status":"deleted"})");
    EXPECT_EQ(remove("dunning/texts/3/none").body, R"({"status":"deleted"})");
    EXPECT_EQ(list().body, R"({"items":[]})");

    ASSERT_EQ(save(cell(1, "zakelijk")).status, 200);
    // The ordinal must be a whole number; "x" and "1.5" are refused while the path is read, so the
    // answer is not the usual JSON with an error_key.
    auto refused = remove("dunning/texts/x/zakelijk");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.header("content-type").find("application/json"), std::string::npos);
    EXPECT_EQ(remove("dunning/texts/1.5/zakelijk").status, 400);
    // The cell with segment zakelijk is still there: neither refused path was taken for ordinal 1.
    EXPECT_EQ(list().json().at("items").size(), 1u);
}

}  // namespace
}  // namespace quorvane::testing

namespace quorvane::testing {
namespace {

// Every dunning route lies behind the session check.
TEST(DunningRoutes, AnswerOnlyWithALiveSession) {
    // This test has a server of its own, because the deletions below work on the default company
    // and its built-in ladder.
    TestServer server;
    const std::string session_id = server.login();
    const std::pair<Method, const char*> routes[] = {
        {Method::get, "/api/v1/dunning/levels"},  {Method::delete_, "/api/v1/dunning/levels/0001"},
        {Method::get, "/api/v1/dunning/texts"},   {Method::delete_, "/api/v1/dunning/texts/1/zakelijk"},
        {Method::get, "/api/v1/dunning/overdue"}, {Method::get, "/api/v1/invoices/x/dunning/preview"},
    };
    for (const auto& [method, path] : routes) {
        SCOPED_TRACE(path);
        // The same request goes out twice, first without and then with the session, so the session
        // is the only difference between the answers.
        auto refused = server.request(method, path);
        EXPECT_EQ(refused.status, 401);
        EXPECT_EQ(refused.body, R"({"error_key":"error.unauthorized"})");
        // Only the 401 is ruled out: invoice x need not exist, so another error is acceptable
        // here.
        EXPECT_NE(server.request(method, path, "", session(session_id)).status, 401);
    }
    // The built-in ladder has three levels; the request with a session deleted 0001, which leaves
    // two. It named no company and so worked on the default one.
    EXPECT_EQ(server.scalar("SELECT COUNT(*) FROM dunning_levels WHERE company_id = 'default'"), "2");
}

}  // namespace
}  // namespace quorvane::testing
