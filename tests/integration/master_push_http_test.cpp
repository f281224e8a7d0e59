// The relation and catalogue pushes through the real server with API keys: one
// entity per reference, overwritten in full by every later push.
#include <gtest/gtest.h>

#include <regex>

#include <string>
#include <thread>
#include <vector>

#include "integration_fixture.hpp"

namespace quorvane::testing {
namespace {

// Adds one-string views of a stored relation and catalogue item to the shared fixture, so that a
// single comparison covers the columns a push writes and shows at once which one differs.
class MasterPushTest : public IntegrationTest {
protected:
    std::string relation(const std::string& id) {
        // In SQLite, joining NULL with || makes the whole string NULL, hence IFNULL around the
        // nullable columns. The company is part of the condition because ids such as 000001 repeat
        // between companies.
        return server_->scalar(
            "SELECT name || '|' || IFNULL(email, 'NULL') || '|' || IFNULL(tax_ident, 'NULL') || '|' || street || '|' "
            "|| country || '|' || segment || '|' || lang || '|' || IFNULL(commerce_nr, 'NULL') FROM relations "
            "WHERE company_id = ?1 AND id = ?2",
            {company_, id});
    }
    std::string item(const std::string& id) {
        return server_->scalar(
            "SELECT kind || '|' || description || '|' || IFNULL(unit, 'NULL') || '|' || unit_price || '|' || vat FROM "
            "catalog_items WHERE company_id = ?1 AND id = ?2",
            {company_, id});
    }
};

TEST_F(MasterPushTest, ARelationIsCreatedOnceAndOverwrittenInFullByLaterPushes) {
    // The reference is trimmed before it is stored and echoed (" C-1 " becomes "C-1"), while the
    // name keeps its leading space.
    EXPECT_EQ(push("relations", R"({"external_ref":" C-1 ","name":" Jansen, Smit & Co","vat":"NL001","country":"BE",)"
                                R"("segment":"vip","email":"a@example.test","street":"Dorp 1"})")
                  .body,
              R"({"created":true,"external_ref":"C-1","id":"000001"})");
    EXPECT_EQ(relation("000001"), " Jansen, Smit & Co|a@example.test|NL001|Dorp 1|BE|vip|nl|NULL");
    // Gives two columns that the push bodies here never mention a value other than their default,
    // so that the next push shows whether it resets them too.
    server_->exec("UPDATE relations SET commerce_nr = '123', lang = 'en' WHERE company_id = ?1", {company_});

    EXPECT_EQ(push("relations", R"({"external_ref":"C-1","name":"Jansen BV"})").body,
              R"({"created":false,"external_ref":"C-1","id":"000001"})");
    // Members left out of the second push do not keep their old values: email, tax_ident and
    // commerce_nr become NULL, street empty, country NL, segment zakelijk and lang nl.
    EXPECT_EQ(relation("000001"), "Jansen BV|NULL|NULL||NL|zakelijk|nl|NULL");
    EXPECT_EQ(count("relations"), "1");
    const auto mapped = scalar("SELECT created_at FROM external_refs WHERE company_id = ?1");
    // The whole text must match: a fraction is optional but has 3, 6 or 9 digits, and the offset
    // has to be written as +00:00, not Z.
    EXPECT_TRUE(std::regex_match(mapped, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
        << mapped;

    // Deleted through the relations API since: every later push is 404.
    server_->exec("DELETE FROM relations WHERE company_id = ?1", {company_});
    EXPECT_EQ(push("relations", R"({"external_ref":"C-1","name":"Jansen BV"})").body, error("error.not_found"));
}

TEST_F(MasterPushTest, RefusalsComeBeforeAnyWrite) {
    // Both members are blank and the answer names the reference, which fixes the order of the
    // checks.
    EXPECT_EQ(push("relations", R"({"external_ref":"  ","name":"  "})").body,
              error("error.integration.external_ref_required"));
    EXPECT_EQ(push("relations", R"({"external_ref":"C-2","name":" "})").body, error("error.integration.name_required"));
    EXPECT_EQ(push("catalog", R"({"external_ref":"P-1","description":" "})").body,
              error("error.catalog.description_required"));
    EXPECT_EQ(push("catalog", R"({"external_ref":"P-1","description":"Koffie","unit_price":"-1"})").body,
              error("error.catalog.invalid_price"));
    // A price sent as a JSON number instead of a string gets status 422, not one of the error keys
    // above.
    EXPECT_EQ(push("catalog", R"({"external_ref":"P-1","description":"Koffie","unit_price":2.5})").status, 422);
    EXPECT_EQ(count("relations"), "0");
    EXPECT_EQ(count("catalog_items"), "0");
    EXPECT_EQ(count("external_refs"), "0");
    // A refused push must not use up a number either; a sequence row that still stands at 0 is
    // allowed.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sequences WHERE company_id = ?1 AND current > 0"), "0");
}

TEST_F(MasterPushTest, ACatalogueItemIsCreatedOnceAndOverwrittenInFull) {
    EXPECT_EQ(push("catalog", R"({"external_ref":"P-1","description":"Koffie","unit_price":" 2.5e0 ","kind":"Service",)"
                              R"("unit":"kop","vat":"reduced"})")
                  .body,
              R"({"created":true,"external_ref":"P-1","id":"ART-00001"})");
    // The price is stored as the text that was sent, spaces and exponent included, and "Service"
    // with a capital is stored as product; the lowercase "service" below is kept.
    EXPECT_EQ(item("ART-00001"), "product|Koffie|kop| 2.5e0 |reduced");
    EXPECT_EQ(push("catalog", R"({"external_ref":"P-1","description":"Advies","kind":"service"})").body,
              R"({"created":false,"external_ref":"P-1","id":"ART-00001"})");
    EXPECT_EQ(item("ART-00001"), "service|Advies|NULL|0|standard");
    EXPECT_EQ(push("catalog", R"({"external_ref":"P-1","description":"Advies","unit_price":"x"})").body,
              error("error.catalog.invalid_price"));
    EXPECT_EQ(item("ART-00001"), "service|Advies|NULL|0|standard");
}

// A price of 10^15 or more is refused for a new reference and for a mapped one,
// and nothing of it is stored; a cent less is.
TEST_F(MasterPushTest, CataloguePricesFromTheAmountLimitOnAreRefused) {
    struct Case {
        std::string price;
        bool accepted;
    };
    // The two middle prices are the same amount, 10^15, in two spellings, so the limit has to be
    // tested on the value and not on the length of the text.
    const std::vector<Case> cases = {
        {"999999999999999.99", true}, {"1e15", false}, {"1000000000000000", false}, {"1e28", false}};
    const auto body = [](const std::string& ref, const std::string& price) {
        return fmt::format(R"({{"external_ref":"{}","description":"Koffie","unit_price":"{}"}})", ref, price);
    };
    ASSERT_EQ(push("catalog", body("P-0", "1")).body, R"({"created":true,"external_ref":"P-0","id":"ART-00001"})");
    // The price P-0 should hold at each step: "1" at first, then 999999999999999.99 from the
    // accepted case on, which the three refused pushes must leave in place.
    std::string kept = "1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.price);
        // The price is part of the reference (N-1e15), so each case meets a reference not seen
        // before, while P-0 takes the path of a mapped one.
        const auto fresh = push("catalog", body("N-" + c.price, c.price));
        const auto mapped = push("catalog", body("P-0", c.price));
        if (c.accepted) {
            EXPECT_EQ(fresh.json().at("created"), true) << fresh.body;
            EXPECT_EQ(mapped.body, R"({"created":false,"external_ref":"P-0","id":"ART-00001"})");
            kept = c.price;
        } else {
            EXPECT_EQ(fresh.body, error("error.catalog.invalid_price"));
            EXPECT_EQ(mapped.body, error("error.catalog.invalid_price"));
        }
        EXPECT_EQ(item("ART-00001"), "product|Koffie|NULL|" + kept + "|standard");
    }
    // P-0 and the one accepted new reference; the refused ones left neither an item nor a mapping.
    EXPECT_EQ(count("catalog_items"), "2");
    EXPECT_EQ(count("external_refs"), "2");
}

TEST_F(MasterPushTest, ConcurrentPushesOfOneNewReferenceMakeOneEntity) {
    // Sized before the threads start, so each thread writes only its own element and no lock is
    // needed.
    std::vector<std::string> replies(20);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < replies.size(); ++i)
        threads.emplace_back([&, i] {
            // Odd threads push a relation and even ones a catalogue item, all with the reference
            // X, so ten pushes compete for each entity and the two types must not be taken for one
            // another.
            replies[i] = push(i % 2 ? "relations" : "catalog",
                              i % 2 ? R"({"external_ref":"X","name":"N"})" : R"({"external_ref":"X","description":"D"})")
                             .json()
                             .at("id");
        });
    for (auto& t : threads) t.join();
    // Whichever thread came first, all pushes of one type must answer the same id; a second record
    // would show up as another number.
    for (std::size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(replies[i], i % 2 ? "000001" : "ART-00001");
    EXPECT_EQ(count("relations"), "1");
    EXPECT_EQ(count("catalog_items"), "1");
}

TEST_F(MasterPushTest, TheSameReferenceInAnotherCompanyIsAnotherEntity) {
    const std::string other = company_ + "-other";
    ASSERT_EQ(push("relations", R"({"external_ref":"C-1","name":"Mine"})").status, 200);
    // The other company's key makes a new entity, and its id is 000001 again because numbering
    // runs per company.
    EXPECT_EQ(push("relations", R"({"external_ref":"C-1","name":"Theirs"})", api_key(other)).body,
              R"({"created":true,"external_ref":"C-1","id":"000001"})");
    // The first company's row has the same id and reference, so a push that ignored the company
    // would have overwritten "Mine".
    EXPECT_EQ(relation("000001"), "Mine|NULL|NULL||NL|zakelijk|nl|NULL");
    EXPECT_EQ(server_->scalar("SELECT name FROM relations WHERE company_id = ?1", {other}), "Theirs");
}

}  // namespace
}  // namespace quorvane::testing
