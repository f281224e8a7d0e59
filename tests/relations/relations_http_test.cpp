// Relations through the real server: ids, validation, search and order, full
// overwrite, and deletes refused while documents refer to the relation.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/company_fixture.hpp"

namespace quorvane::testing {
namespace {

// Drives the relations endpoints over HTTP and checks the replies, and in many places the stored
// rows as well, through direct SQL. Requests sent through the inherited helpers go to the
// fixture's own company, so a test that expects 000001 relies on that company having drawn no
// number yet. Some rows are inserted by SQL, to stand in other companies or to hold values a
// create would refuse. Within a test the order of requests matters, because a counter id depends
// on the creates before it.
class RelationsTest : public CompanyTest {
protected:
    RelationsTest() : CompanyTest("relations") {}

    // Callers pass `search_query` with its leading "&" and already percent-encoded. Names keep the
    // order of the reply, so comparing the vector checks sorting as well as matching. EXPECT is
    // used because ASSERT cannot stand in a function that returns a value.
    std::vector<std::string> names(const std::string& search_query) {
        auto res = server_->get(at("relations", search_query));
        EXPECT_EQ(res.status, 200) << res.body;
        std::vector<std::string> out;
        const auto reply = res.json();
        for (const auto& item : reply["items"]) out.push_back(item["name"].get<std::string>());
        return out;
    }

    // The count comes back as text, hence the comparisons with "0" and "1". It covers the
    // fixture's company only, so the same id elsewhere does not show up.
    std::string rows(const std::string& id) {
        return server_->scalar("SELECT count(*) FROM relations WHERE company_id = ?1 AND id = ?2", {company_, id});
    }
};

TEST_F(RelationsTest, CreateInTheDefaultCompanyAndReadBack) {
    auto created = server_->post_json("/api/v1/relations", R"({"name":"Acme"})");
    EXPECT_EQ(created.status, 200);
    EXPECT_EQ(created.body, R"({"id":"000001","status":"created"})");

    // The exact body pins the defaults of a create that sends only a name: country NL, lang nl,
    // segment zakelijk, empty address parts and null for the rest.
    auto read = server_->get("/api/v1/relations/000001");
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.body, R"({"city":"","commerce_nr":null,"company_id":"default","contact":null,"country":"NL",)"
                         R"("email":null,"iban":null,"id":"000001","lang":"nl","name":"Acme","postal_code":"",)"
                         R"("segment":"zakelijk","street":"","tax_ident":null,"telephone":null})");

    // A blank company is "default"; blanks around a name are trimmed.
    EXPECT_EQ(server_->post_json("/api/v1/relations?company_id=%20%20", R"({"name":"B"})").body,
              R"({"id":"000002","status":"created"})");
    // Counters run per company: this one starts at 000001 although the default company has already
    // reached 000002.
    EXPECT_EQ(server_->post_json("/api/v1/relations?company_id=%20other_co%20", R"({"name":"C"})").body,
              R"({"id":"000001","status":"created"})");
    EXPECT_EQ(server_->scalar("SELECT name FROM relations WHERE company_id = 'other_co' AND id = '000001'"), "C");
}

TEST_F(RelationsTest, EveryFieldIsStoredAsSentAndTheBodyCompanyIsIgnored) {
    auto created = post(
        R"({"company_id":"elsewhere","name":" Bakkerij ","contact":"Jan","email":"jan@example.test",)"
        R"("telephone":"010","commerce_nr":"123","tax_ident":"NL1B01","lang":"de","street":"Hoofdstraat 1",)"
        R"("postal_code":"1234 AB","city":"Delft","country":"BE","iban":"NL00BANK0123456789","segment":"consument"})");
    ASSERT_EQ(created.body, R"({"id":"000001","status":"created"})");
    // The braces are doubled because fmt::format would otherwise read them as placeholders. The
    // name comes back with its outer blanks, unlike a company in the query, which is trimmed.
    EXPECT_EQ(get("000001").body,
              fmt::format(R"({{"city":"Delft","commerce_nr":"123","company_id":"{}","contact":"Jan","country":"BE",)"
                          R"("email":"jan@example.test","iban":"NL00BANK0123456789","id":"000001","lang":"de",)"
                          R"("name":" Bakkerij ","postal_code":"1234 AB","segment":"consument",)"
                          R"("street":"Hoofdstraat 1","tax_ident":"NL1B01","telephone":"010"}})",
                          company_));
    EXPECT_EQ(server_->scalar("SELECT count(*) FROM relations WHERE company_id = 'elsewhere'"), "0");
}

TEST_F(RelationsTest, RefusalsAndValidation) {
    struct Case {
        std::string body;
        int status;
        std::string reply_start;
    };
    // A blank name parses but breaks a rule, giving 400 with an error key. Well-formed JSON of the
    // wrong shape gives 422: no name, a number as email, or "EN", since codes in a body must match
    // exactly. JSON cut short gives 400 with a parse message.
    const std::vector<Case> cases = {
        {R"({"name":"  "})", 400, R"({"error_key":"error.relation.name_required"})"},
        {R"({"name":"\u00a0\t"})", 400, R"({"error_key":"error.relation.name_required"})"},
        {R"({})", 422, "Failed to deserialize the JSON body into the target type: "},
        {R"({"name":"x","lang":"EN"})", 422, "Failed to deserialize the JSON body into the target type: "},
        {R"({"name":"x","email":5})", 422, "Failed to deserialize the JSON body into the target type: "},
        {R"({"name":)", 400, "Failed to parse the request body as JSON: "},
    };
    for (const auto& c : cases) {
        auto res = post(c.body);
        EXPECT_EQ(res.status, c.status) << c.body;
        // Only the start is compared, because the two "Failed to" messages go on with details of
        // the particular error.
        EXPECT_TRUE(res.body.starts_with(c.reply_start)) << c.body << " -> " << res.body;
    }
    auto no_type = server_->request(Method::post, at("relations"), R"({"name":"x"})");
    EXPECT_EQ(no_type.status, 415);
    // A repeated parameter is refused instead of one of its values being picked.
    auto twice = server_->get("/api/v1/relations?company_id=a&company_id=b");
    EXPECT_EQ(twice.status, 400);
    EXPECT_TRUE(twice.body.starts_with("Failed to deserialize query string: ")) << twice.body;

    // Nothing was written and no counter value was drawn.
    EXPECT_EQ(server_->scalar("SELECT count(*) FROM relations WHERE company_id = ?1", {company_}), "0");
    EXPECT_EQ(post(R"({"name":"First"})").body, R"({"id":"000001","status":"created"})");
}

TEST_F(RelationsTest, OwnIdsAreKeptAsSentAndLeaveTheCounterAlone) {
    // An id sent by the client is stored unchanged and a second create with it is a 409, which
    // must leave the first row's name "X" in place.
    EXPECT_EQ(post(R"({"name":"X","id":"A-1"})").body, R"({"id":"A-1","status":"created"})");
    auto again = post(R"({"name":"Y","id":"A-1"})");
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body, R"({"error_key":"error.already_exists"})");
    EXPECT_EQ(server_->scalar("SELECT name FROM relations WHERE company_id = ?1 AND id = 'A-1'", {company_}), "X");
    // The same id in another company is free.
    auto elsewhere =
        server_->post_json(fmt::format("/api/v1/relations?company_id={}_2", company_), R"({"name":"X","id":"A-1"})");
    EXPECT_EQ(elsewhere.body, R"({"id":"A-1","status":"created"})");

    EXPECT_EQ(post(R"({"name":"Z","id":" 12"})").body, R"({"id":" 12","status":"created"})");
    EXPECT_EQ(rows(" 12"), "1");
    // An id of blanks counts as none, so the counter supplies one. Getting 000001 here also shows
    // that the creates with their own ids, including the refused one, drew nothing.
    EXPECT_EQ(post(R"({"name":"W","id":"   "})").body, R"({"id":"000001","status":"created"})");
}

TEST_F(RelationsTest, ACounterIdTakenByHandLeavesAGap) {
    ASSERT_EQ(post(R"({"name":"Hand","id":"000003"})").status, 200);
    EXPECT_EQ(post(R"({"name":"A"})").body, R"({"id":"000001","status":"created"})");
    EXPECT_EQ(post(R"({"name":"B"})").body, R"({"id":"000002","status":"created"})");
    // The third draw gives 000003, which the hand-made row holds. The client sent no id, so this
    // is a 500 and not the 409 of a clashing own id. The drawn number is not returned, which is
    // why the next create gets 000004.
    auto clash = post(R"({"name":"C"})");
    EXPECT_EQ(clash.status, 500);
    EXPECT_EQ(clash.body, R"({"error_key":"error.internal"})");
    EXPECT_EQ(server_->scalar("SELECT name FROM relations WHERE company_id = ?1 AND id = '000003'", {company_}),
              "Hand");
    EXPECT_EQ(post(R"({"name":"D"})").body, R"({"id":"000004","status":"created"})");
}

TEST_F(RelationsTest, SearchOnNameAndTaxIdentInByteOrder) {
    for (const char* body :
         {R"({"name":"Zulu"})", R"({"name":"beta","tax_ident":"NLAcMe01"})", R"({"name":"ACME Holding"})",
          R"({"name":"apple"})", R"({"name":"Banana"})", R"({"name":"caf\u00e9"})"})
        ASSERT_EQ(post(body).status, 200) << body;
    server_->exec("INSERT INTO relations (company_id, id, name) VALUES ('other_search', 'x', 'Acme Elders')");

    // Capitals sort before small letters because bytes are compared: "Z" is 0x5A and "a" is 0x61,
    // so "Zulu" comes before "apple".
    const std::vector<std::string> all = {"ACME Holding", "Banana", "Zulu", "apple", "beta", "caf\xC3\xA9"};
    EXPECT_EQ(names(""), all);
    EXPECT_EQ(names("&search="), all);
    EXPECT_EQ(names("&search=%20%20"), all);
    EXPECT_EQ(names("&search=%25"), all);  // "%" is a wildcard
    // The term is trimmed and matched without regard to ASCII case. "beta" is found through its
    // tax_ident "NLAcMe01", while "Acme Elders" stays out because it belongs to another company.
    EXPECT_EQ(names("&search=%20acme%20"), (std::vector<std::string>{"ACME Holding", "beta"}));
    EXPECT_EQ(names("&search=a_c"), std::vector<std::string>{});
    EXPECT_EQ(names("&search=b_t"), std::vector<std::string>{"beta"});  // "_" is any one character
    EXPECT_EQ(names("&search=an%25a"), std::vector<std::string>{"Banana"});
    EXPECT_EQ(names("&search=CAF%C3%89"), std::vector<std::string>{});  // only A-Z fold
    EXPECT_EQ(names("&search=caf%C3%A9"), std::vector<std::string>{"caf\xC3\xA9"});

    auto twice = server_->get(at("relations", "&search=a&search=b"));
    EXPECT_EQ(twice.status, 400);
}

TEST_F(RelationsTest, UpdateOverwritesEverythingButCompanyAndId) {
    ASSERT_EQ(post(R"({"name":"Old","email":"a@example.test","country":"BE","lang":"fr","segment":"x"})").status, 200);
    // Fields left out of the body fall back to the defaults of a create instead of keeping their
    // old values: BE becomes NL and the email becomes null. The id and company in the body change
    // nothing.
    auto updated = put("000001", R"({"name":"New","id":"zzz","company_id":"other"})");
    EXPECT_EQ(updated.status, 200);
    EXPECT_EQ(updated.body, R"({"id":"000001","status":"updated"})");
    auto read = get("000001").json();
    EXPECT_EQ(read["name"], "New");
    EXPECT_EQ(read["email"], nullptr);
    EXPECT_EQ(read["country"], "NL");
    EXPECT_EQ(read["lang"], "nl");
    EXPECT_EQ(read["segment"], "zakelijk");
    EXPECT_EQ(read["company_id"], company_);
    EXPECT_EQ(rows("zzz"), "0");

    auto blank = put("000001", R"({"name":" "})");
    EXPECT_EQ(blank.status, 400);
    EXPECT_EQ(blank.body, R"({"error_key":"error.relation.name_required"})");
    EXPECT_EQ(get("000001").json()["name"], "New");

    // An update never creates: an unknown id is a 404 and no row appears.
    auto missing = put("999999", R"({"name":"x"})");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"({"error_key":"error.not_found"})");
    EXPECT_EQ(rows("999999"), "0");

    // Another company's relation is not found from this one.
    server_->exec("INSERT INTO relations (company_id, id, name) VALUES ('foreign_co', 'F-1', 'Theirs')");
    EXPECT_EQ(put("F-1", R"({"name":"Mine"})").status, 404);
    EXPECT_EQ(server_->scalar("SELECT name FROM relations WHERE company_id = 'foreign_co'"), "Theirs");
}

TEST_F(RelationsTest, StoredLanguageCodesAreReadLeniently) {
    for (auto [stored, read] :
         std::vector<std::pair<std::string, std::string>>{{"EN", "en"}, {" DE", "de"}, {"xx", "nl"}, {"", "nl"}}) {
        // The row is written by SQL because a create refuses a code such as "EN". Replacing id 'L'
        // each time lets one relation go through the four codes; unknown or empty ones read as nl.
        server_->exec("INSERT OR REPLACE INTO relations (company_id, id, name, lang) VALUES (?1, 'L', 'x', ?2)",
                      {company_, stored});
        EXPECT_EQ(get("L").json()["lang"], read) << stored;
    }
}

TEST_F(RelationsTest, DeleteIsRefusedWhileDocumentsOrTemplatesReferToTheRelation) {
    ASSERT_EQ(post(R"({"name":"Invoiced"})").status, 200);   // 000001
    ASSERT_EQ(post(R"({"name":"Scheduled"})").status, 200);  // 000002
    ASSERT_EQ(post(R"({"name":"Free"})").status, 200);       // 000003
    // One invoice and one recurring template, each pointing at a different relation, so either
    // kind of reference is shown to block a delete by itself.
    server_->exec(
        "INSERT INTO invoices (company_id, id, relation_id, issue_date) VALUES (?1, 'inv1', '000001', "
        "'2025-01-01')",
        {company_});
    server_->exec(
        "INSERT INTO recurring_templates (company_id, id, relation_id, title, start_date, next_run) "
        "VALUES (?1, 'rec1', '000002', 't', '2025-01-01', '2025-02-01')",
        {company_});
    // A document of another company with the same relation id does not count.
    server_->exec("INSERT INTO relations (company_id, id, name) VALUES ('del_other', '000003', 'x')");
    server_->exec(
        "INSERT INTO invoices (company_id, id, relation_id, issue_date) VALUES ('del_other', 'i', "
        "'000003', '2025-01-01')");

    for (const char* id : {"000001", "000002"}) {
        auto refused = del(id);
        EXPECT_EQ(refused.status, 409) << id;
        EXPECT_EQ(refused.body, R"({"error_key":"error.relation.in_use"})") << id;
        EXPECT_EQ(rows(id), "1") << id;
    }
    // This succeeds although del_other has an invoice for its own 000003, so the check for
    // references must stay within the company.
    auto deleted = del("000003");
    EXPECT_EQ(deleted.status, 200);
    EXPECT_EQ(deleted.body, R"({"id":"000003","status":"deleted"})");
    EXPECT_EQ(get("000003").status, 404);
    EXPECT_EQ(get("000003").body, R"({"error_key":"error.not_found"})");

    // Unknown ids delete fine; the counter is never turned back.
    EXPECT_EQ(del("999999").body, R"({"id":"999999","status":"deleted"})");
    EXPECT_EQ(post(R"({"name":"Next"})").body, R"({"id":"000004","status":"created"})");
}

}  // namespace
}  // namespace quorvane::testing
