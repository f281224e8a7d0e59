// The catalogue through the real server: items, search and order, the CSV
// import with its counts and row numbers, and the CSV export byte for byte.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <latch>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/company_fixture.hpp"

namespace quorvane::testing {
namespace {

// Description and price pass through the JSON writer, which quotes and escapes them. The extra
// text goes in unescaped after a comma, so it must be complete members such as "id":"X-1" without
// a comma of their own.
std::string item_body(const std::string& description, const std::string& unit_price, const std::string& extra = "") {
    return fmt::format(R"({{"kind":"product","description":{},"unit_price":{},"vat":"standard"{}}})",
                       nlohmann::json(description).dump(), nlohmann::json(unit_price).dump(),
                       extra.empty() ? "" : "," + extra);
}

std::string import_body(const std::string& content) { return nlohmann::json{{"content", content}}.dump(); }

// The tests work inside the company named by company_, and their counts and expected ids such as
// ART-00001 rely on that company starting without items.
class CatalogTest : public CompanyTest {
protected:
    CatalogTest() : CompanyTest("catalog") {}

    HttpResult create(const std::string& body) { return post(body); }
    HttpResult import(const std::string& content) {
        return server_->post_json(at("catalog/import"), import_body(content));
    }
    HttpResult export_csv() { return server_->get(at("catalog/export.csv")); }

    // A wrong status is recorded here without stopping the test; the caller then compares whatever
    // items the reply held.
    nlohmann::json items(const std::string& query = "") {
        auto res = server_->get(at("catalog", query));
        EXPECT_EQ(res.status, 200) << res.body;
        return res.json()["items"];
    }
    std::vector<std::string> descriptions(const std::string& query = "") {
        std::vector<std::string> out;
        for (const auto& item : items(query)) out.push_back(item["description"].get<std::string>());
        return out;
    }
    // The stored item described so, as "kind|unit|price|vat|flag".
    std::string stored(const std::string& description) {
        // In SQL, joining text with NULL gives NULL, so without coalesce an item that has no unit
        // would lose the whole row text. When no item has the description the result is "", which
        // the tests use to show that nothing was stored.
        return server_->scalar(
            "SELECT kind || '|' || coalesce(unit, 'NULL') || '|' || unit_price || '|' || vat || '|' || "
            "price_includes_vat FROM catalog_items WHERE company_id = ?1 AND description = ?2",
            {company_, description});
    }
    std::string count() {
        return server_->scalar("SELECT count(*) FROM catalog_items WHERE company_id = ?1", {company_});
    }
};

TEST_F(CatalogTest, CreateAndReadBack) {
    auto created = create(item_body("Koffie", "12.50"));
    EXPECT_EQ(created.status, 200);
    EXPECT_EQ(created.body, R"({"id":"ART-00001","status":"created"})");
    // The reply is compared as text, so the alphabetical order of its members counts, as does the
    // unit that was not sent coming back as null.
    EXPECT_EQ(get("ART-00001").body,
              fmt::format(R"({{"company_id":"{}","description":"Koffie","id":"ART-00001","kind":"product",)"
                          R"("price_includes_vat":false,"unit":null,"unit_price":"12.50","vat":"standard"}})",
                          company_));

    // The company_id in the body has no effect here: the item is read back below under the test's
    // own company.
    auto service = create(R"({"company_id":"elsewhere","kind":"service","description":"Uur","unit":"uur",)"
                          R"("unit_price":" 5 ","vat":"reverse","price_includes_vat":true})");
    EXPECT_EQ(service.body, R"({"id":"ART-00002","status":"created"})");
    auto read = get("ART-00002").json();
    EXPECT_EQ(read["unit_price"], " 5 ");  // stored and answered as sent
    EXPECT_EQ(read["price_includes_vat"], true);
    EXPECT_EQ(read["company_id"], company_);
    EXPECT_EQ(stored("Uur"), "service|uur| 5 |reverse|1");

    auto missing = get("ART-09999");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"({"error_key":"error.not_found"})");
}

TEST_F(CatalogTest, ValidationAndRefusals) {
    struct Case {
        std::string body;
        int status;
        std::string reply_start;
    };
    // 400 is for values that were read and then refused, 422 for bodies that do not fit the type:
    // a missing vat, an unknown kind, a price sent as a number. With a blank description and a bad
    // price together, the description is reported, so it is checked first.
    const std::vector<Case> cases = {
        {item_body("Koffie", "12,50"), 400, R"({"error_key":"error.catalog.invalid_price"})"},
        {item_body("Koffie", ""), 400, R"({"error_key":"error.catalog.invalid_price"})"},
        {item_body("Koffie", "-1"), 400, R"({"error_key":"error.catalog.invalid_price"})"},
        {item_body("  ", "abc"), 400, R"({"error_key":"error.catalog.description_required"})"},
        {R"({"kind":"product","description":"x","unit_price":"1"})", 422,
         "Failed to deserialize the JSON body into the target type: "},
        {R"({"kind":"goods","description":"x","unit_price":"1","vat":"standard"})", 422,
         "Failed to deserialize the JSON body into the target type: "},
        {R"({"kind":"product","description":"x","unit_price":1,"vat":"standard"})", 422,
         "Failed to deserialize the JSON body into the target type: "},
    };
    for (const auto& c : cases) {
        auto res = create(c.body);
        EXPECT_EQ(res.status, c.status) << c.body;
        EXPECT_TRUE(res.body.starts_with(c.reply_start)) << c.body << " -> " << res.body;
    }
    EXPECT_EQ(count(), "0");
    // A plus sign, an underscore between digits, an exponent and a negative zero all count as
    // valid prices. -0.00 passes where -1 does not, since its value is not below zero.
    for (const char* price : {"+3", "1_000", "1e3", "-0.00"}) EXPECT_EQ(create(item_body(price, price)).status, 200);
    EXPECT_EQ(stored("1e3"), "product|NULL|1e3|standard|0");
}

// A price of 10^15 or more is refused on every way in and nothing of it is
// stored: created, updated, or a row of an import (listed in its errors, as a
// new item and as one it would update). A cent less is stored as sent.
TEST_F(CatalogTest, PricesFromTheAmountLimitOnAreRefusedOnEveryWayIn) {
    struct Case {
        std::string price;
        bool accepted;
    };
    // The first two prices are the same amount, a cent below 10^15, written plainly and with an
    // exponent. The limit has to be checked in exact decimals: doubles of this size are 0.125
    // apart, so 999999999999999.99 would round up to 10^15 and be refused.
    const std::vector<Case> cases = {
        {"999999999999999.99", true},  {"9.9999999999999999e14", true}, {"1e15", false},
        {"1000000000000000.00", false}, {"1e28", false},
    };
    // This item, ART-00001, is what each case tries to change, once by an update and once by an
    // import row.
    ASSERT_EQ(create(item_body("Vast", "1")).body, R"({"id":"ART-00001","status":"created"})");
    std::string kept = "1";  // Vast's price as stored
    std::size_t stored_items = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.price);
        const auto created = create(item_body("Nieuw " + c.price, c.price));
        const auto updated = put("ART-00001", item_body("Vast", c.price));
        // The header is row 1, so the new item is row 2 and the existing one row 3, the numbers a
        // refused price puts in the errors.
        const auto imported = import(fmt::format("naam;prijs\nImport {0};{0}\nVast;{0}\n", c.price));
        if (c.accepted) {
            EXPECT_EQ(created.status, 200) << created.body;
            EXPECT_EQ(updated.body, R"({"id":"ART-00001","status":"updated"})");
            EXPECT_EQ(imported.body, R"({"created":1,"errors":[],"skipped":0,"updated":1})");
            kept = c.price;
            // An accepted price adds two items, one created and one imported; the row for the
            // existing item only updates it. With two accepted cases the final count is 1 + 2 + 2
            // = 5.
            stored_items += 2;
        } else {
            for (const auto& res : {created, updated}) {
                EXPECT_EQ(res.status, 400);
                EXPECT_EQ(res.body, R"({"error_key":"error.catalog.invalid_price"})");
            }
            EXPECT_EQ(imported.body, R"({"created":0,"errors":["2","3"],"skipped":2,"updated":0})");
        }
        // For a refused price the expected text is empty, which is what the lookup gives when
        // there is no such row.
        const std::string as_stored = c.accepted ? "product|NULL|" + c.price + "|standard|0" : "";
        EXPECT_EQ(stored("Nieuw " + c.price), as_stored);
        EXPECT_EQ(stored("Import " + c.price), as_stored);
        EXPECT_EQ(stored("Vast"), "product|NULL|" + kept + "|standard|0");
    }
    EXPECT_EQ(count(), std::to_string(stored_items));
}

TEST_F(CatalogTest, OwnIdsAndTheCounter) {
    EXPECT_EQ(create(item_body("Hand", "1", R"("id":"ART-00003")")).body, R"({"id":"ART-00003","status":"created"})");
    EXPECT_EQ(create(item_body("A", "1")).body, R"({"id":"ART-00001","status":"created"})");
    // A blank id counts as no id, so the counter supplies the next one.
    EXPECT_EQ(create(item_body("B", "1", R"("id":"  ")")).body, R"({"id":"ART-00002","status":"created"})");
    // The item with the hand-given id ART-00003 did not move the counter. After 1 and 2 the
    // counter reaches 3, which is taken, and the create fails; the number is used up all the same,
    // so the next create gets 4.
    auto clash = create(item_body("C", "1"));
    EXPECT_EQ(clash.status, 500);
    EXPECT_EQ(clash.body, R"({"error_key":"error.internal"})");
    EXPECT_EQ(create(item_body("D", "1")).body, R"({"id":"ART-00004","status":"created"})");

    EXPECT_EQ(create(item_body("X", "1", R"("id":"X-1")")).status, 200);
    // An id that the caller chose and that is taken is a conflict, 409, unlike the clash of a
    // counted id above.
    auto taken = create(item_body("Y", "1", R"("id":"X-1")"));
    EXPECT_EQ(taken.status, 409);
    EXPECT_EQ(taken.body, R"({"error_key":"error.already_exists"})");
    EXPECT_EQ(stored("Y"), "");
}

TEST_F(CatalogTest, ListInByteOrderAndSearchWithLike) {
    // The literal of the last but one is split after \x89 because a hex escape takes in as many
    // hex digits as follow, and the c of "clair" is one.
    for (const char* d : {"apple", "Banana", "500 gram", "Koffie zwart", "KOFFIE", "\xC3\x89" "clair", "abc"})
        ASSERT_EQ(create(item_body(d, "1")).status, 200) << d;
    // Belongs to another company and must not show up in the list or in a search.
    server_->exec("INSERT INTO catalog_items (company_id, id, description) VALUES ('other_list', 'o', 'apple pie')");

    // Byte order puts digits before capitals, capitals before small letters, and the É, whose
    // first byte is C3, after them all. KOFFIE comes before Koffie because 'O' is a lower byte
    // than 'o'.
    EXPECT_EQ(descriptions(), (std::vector<std::string>{"500 gram", "Banana", "KOFFIE", "Koffie zwart", "abc", "apple",
                                                        "\xC3\x89" "clair"}));
    // The blanks around the search text are trimmed, and ASCII letters match in either case.
    EXPECT_EQ(descriptions("&search=%20koffie%20"), (std::vector<std::string>{"KOFFIE", "Koffie zwart"}));
    // %25 decodes to a percent sign, which works as a wildcard: "5%g" finds a 5 with a g somewhere
    // after it, as in "500 gram".
    EXPECT_EQ(descriptions("&search=5%25g"), std::vector<std::string>{"500 gram"});
    // The underscore stands for exactly one character, so "a_c" finds "abc".
    EXPECT_EQ(descriptions("&search=a_c"), std::vector<std::string>{"abc"});
    EXPECT_EQ(descriptions("&search=%C3%A9"), std::vector<std::string>{});  // é does not find É
    EXPECT_EQ(descriptions("&search=+").size(), 7u);                        // "+" is a blank
    EXPECT_EQ(server_->get(at("catalog", "&company_id=x")).status, 400);
}

TEST_F(CatalogTest, UpdateDeleteAndTheLiteralRoutes) {
    ASSERT_EQ(create(item_body("Koffie", "1", R"("unit":"kop")")).status, 200);
    // The id and the company in the body are ignored; the path and the query decide which item is
    // changed.
    auto updated = put("ART-00001", R"({"id":"other","company_id":"x","kind":"service","description":"Thee",)"
                                    R"("unit_price":"2.5","vat":"zero"})");
    EXPECT_EQ(updated.body, R"({"id":"ART-00001","status":"updated"})");
    EXPECT_EQ(stored("Thee"), "service|NULL|2.5|zero|0");  // no unit clears the stored one

    // A refused update leaves the row as it was, which the next line checks.
    EXPECT_EQ(put("ART-00001", item_body("Thee", "abc")).status, 400);
    EXPECT_EQ(stored("Thee"), "service|NULL|2.5|zero|0");

    // An update does not create: an unknown id gives 404 and the count stays at one.
    auto missing = put("NOPE", item_body("x", "1"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"({"error_key":"error.not_found"})");
    EXPECT_EQ(count(), "1");

    // Deleting an id that does not exist gives the same reply as a real delete.
    auto gone = server_->request(Method::delete_, at("catalog/NOPE"));
    EXPECT_EQ(gone.body, R"({"id":"NOPE","status":"deleted"})");
    EXPECT_EQ(server_->request(Method::delete_, at("catalog/ART-00001")).status, 200);
    EXPECT_EQ(count(), "0");

    // An item whose id is "import" never answers on the import path.
    ASSERT_EQ(create(item_body("Named", "1", R"("id":"import")")).status, 200);
    // The literal path wins over the id: its route exists but does not take GET, hence 405 and not
    // the item created just above.
    EXPECT_EQ(server_->get(at("catalog/import")).status, 405);
    EXPECT_EQ(server_->post_json(at("catalog/export.csv"), "{}").status, 405);
}

TEST_F(CatalogTest, ImportCountsRowsAndReportsFailedRowNumbers) {
    struct Case {
        std::string content;
        std::string reply;
    };
    // In the first file "1.234,56" is read as 1234.56, "laag" as the reduced rate and "21%" as the
    // standard one. In the second, row 3 has an unreadable price and is listed, while row 4 has no
    // description and is skipped without being listed, so two are skipped but one is reported. The
    // third mixes line ends, and a lone CR ends a record too. The fourth has a byte order mark,
    // and header names with capitals and blanks.
    const std::vector<Case> cases = {
        {"naam;prijs;btw\nKoffie;12,50;laag\nThee;1.234,56;21%\n",
         R"({"created":2,"errors":[],"skipped":0,"updated":0})"},
        {"naam;prijs\nA;1\nB;abc\n;5\nC;2\n", R"({"created":2,"errors":["3"],"skipped":2,"updated":0})"},
        // Row numbers count records: a quoted line break and blank lines do not add rows.
        {"naam,prijs\n\n\"D\nE\",1\n\nF,-1\r\nG,\"1,234,567\"\rshort\n",
         R"({"created":1,"errors":["3","4","5"],"skipped":3,"updated":0})"},
        {"\xEF\xBB\xBFOmschrijving , PRIJS\nH,1\n", R"({"created":1,"errors":[],"skipped":0,"updated":0})"},
        {"naam;prijs\n", R"({"created":0,"errors":[],"skipped":0,"updated":0})"},
    };
    for (const auto& c : cases) {
        auto res = import(c.content);
        EXPECT_EQ(res.status, 200) << c.content;
        EXPECT_EQ(res.body, c.reply) << c.content;
    }
    // Prices are stored in point notation, and columns that the file lacks give a new item the
    // kind product, no unit and the standard rate.
    EXPECT_EQ(stored("Koffie"), "product|NULL|12.50|reduced|0");
    EXPECT_EQ(stored("Thee"), "product|NULL|1234.56|standard|0");
    EXPECT_EQ(stored("D\nE"), "product|NULL|1|standard|0");
    EXPECT_EQ(stored("G"), "");
    EXPECT_EQ(stored("short"), "");
}

TEST_F(CatalogTest, ImportFailuresWriteNothing) {
    struct Case {
        std::string content;
        std::string key;
    };
    // Content that is empty or only blanks is "empty", while a byte order mark alone passes that
    // check and fails later. After that both a description and a price column are required; a file
    // with just one of them is refused before its rows are read.
    const std::vector<Case> cases = {
        {"", "error.catalog.import_empty"},
        {"  \n ", "error.catalog.import_empty"},
        {"\xEF\xBB\xBF", "error.catalog.import_failed"},
        {"naam,btw\nA,9\n", "error.catalog.import_no_columns"},
        {"prijs\n1\n", "error.catalog.import_no_columns"},
        {"\nnaam;prijs\nA;1\n", "error.catalog.import_no_columns"},  // the empty first line chooses ","
    };
    for (const auto& c : cases) {
        auto res = import(c.content);
        EXPECT_EQ(res.status, 400) << c.content;
        EXPECT_EQ(res.body, fmt::format(R"({{"error_key":"{}"}})", c.key)) << c.content;
    }
    // Without the content member the body does not fit the expected type, so this fails with 422
    // and not with an import error.
    EXPECT_EQ(server_->post_json(at("catalog/import"), R"({"company_id":"x"})").status, 422);
    EXPECT_EQ(count(), "0");
}

TEST_F(CatalogTest, ImportMatchesDescriptionsAndKeepsColumnsTheFileLacks) {
    auto first = import("omschrijving;prijs;btw;eenheid;soort;incl\nKoffie;2,50;9;kop;dienst;ja\n");
    ASSERT_EQ(first.body, R"({"created":1,"errors":[],"skipped":0,"updated":0})");
    // The words in the cells are translated: 9 becomes the reduced rate, "dienst" a service, and
    // "ja" sets the flag.
    EXPECT_EQ(stored("Koffie"), "service|kop|2.50|reduced|1");

    // A price-only file changes the price and keeps VAT, unit, kind and flag.
    auto second = import("omschrijving;prijs\n koffie ;3,00\n");
    EXPECT_EQ(second.body, R"({"created":0,"errors":[],"skipped":0,"updated":1})");
    // " koffie " matched the stored "Koffie" after trimming and without regard to case. The item
    // takes over the spelling of the file but keeps its id.
    EXPECT_EQ(stored("koffie"), "service|kop|3.00|reduced|1");
    EXPECT_EQ(server_->scalar("SELECT id FROM catalog_items WHERE company_id = ?1", {company_}), "ART-00001");

    // Present but empty cells give their empty-cell values.
    auto third = import("omschrijving;prijs;btw;eenheid;soort;incl\nKOFFIE;3;;;;\n");
    EXPECT_EQ(third.body, R"({"created":0,"errors":[],"skipped":0,"updated":1})");
    // A column that is there with an empty cell resets the field, where a missing column kept it:
    // service, kop, reduced and the flag all go back to the values of a new item.
    EXPECT_EQ(stored("KOFFIE"), "product|NULL|3|standard|0");

    // Within one file, a new description is created once and then updated; a
    // stored description with blanks around it matches too.
    server_->exec("INSERT INTO catalog_items (company_id, id, description) VALUES (?1, 'T', 'thee ')", {company_});
    // X is new and created, "x " matches it after trimming and updates it, and "Thee" matches the
    // stored "thee ": one created, two updated.
    auto fourth = import("naam;prijs\nX;1\nx ;2\nThee;4\n");
    EXPECT_EQ(fourth.body, R"({"created":1,"errors":[],"skipped":0,"updated":2})");
    EXPECT_EQ(stored("x"), "product|NULL|2|standard|0");
    EXPECT_EQ(server_->scalar("SELECT description FROM catalog_items WHERE company_id = ?1 AND id = 'T'", {company_}),
              "Thee");
    // The three are the KOFFIE item, x and Thee.
    EXPECT_EQ(count(), "3");
}

// A price list of the items numbered [first, last): "naam;prijs" and a row per item.
std::string price_list(int first, int last, const std::string& name = "Artikel {} \xc3\xa9\xc3\xa9n") {
    std::string file = "naam;prijs\n";
    // The name is a format pattern passed in at run time, which fmt accepts only through
    // fmt::runtime. Item 7 becomes "Artikel 7 één;7,50" with the default pattern.
    for (int i = first; i < last; ++i) file += fmt::format(fmt::runtime(name), i) + ";" + std::to_string(i) + ",50\n";
    return file;
}

// Sums over the replies of imports that ran together; how the numbers fall to each single import
// depends on the order they ran in.
struct Counts {
    std::uint32_t created = 0;
    std::uint32_t updated = 0;
};

// The totals hold in whatever order the imports run: the first to store a description creates it
// and later ones update it. Four files of 2000 rows make 8000 rows, 2000 created and 6000 updated.
// The pair has 1500 + 1500 = 3000 rows for 2500 descriptions, which leaves 500 updates.
TEST_F(CatalogTest, ImportsAtOnceMakeEachItemOnce) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::uint32_t items;    // in the company afterwards
        std::uint32_t updated;  // by all imports together
    };
    // The second pair shares 500 descriptions, written in other letter case
    // (the é too) in the second file.
    const std::vector<Case> cases = {
        {"one file four times", std::vector<std::string>(4, price_list(0, 2000)), 2000, 6000},
        {"two files with 500 in common",
         {price_list(0, 1500), price_list(1000, 2500, "ARTIKEL {} \xc3\x89\xc3\x89N")},
         2500,
         500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the company, so that the second case does not find the items of the first and
        // count them as updates.
        server_->exec("DELETE FROM catalog_items WHERE company_id = ?1", {company_});
        // Sized before the threads start, so each writes to an element of its own and the vector
        // does not move; no lock is needed.
        std::vector<HttpResult> replies(c.files.size());
        // Holds each client until all of them have started, so that the imports overlap instead of
        // running one after another.
        std::latch start(static_cast<std::ptrdiff_t>(c.files.size()));
        {
            // Leaving this block joins the threads, because a jthread joins when it is destroyed.
            // The replies are complete once the loop below reads them.
            std::vector<std::jthread> clients;
            for (std::size_t i = 0; i < c.files.size(); ++i)
                clients.emplace_back([&, i] {
                    start.arrive_and_wait();
                    replies[i] = import(c.files[i]);
                });
        }
        Counts total;
        for (const auto& reply : replies) {
            ASSERT_EQ(reply.status, 200) << reply.body;
            const auto body = reply.json();
            EXPECT_EQ(body["skipped"], 0);
            total.created += body["created"].get<std::uint32_t>();
            total.updated += body["updated"].get<std::uint32_t>();
        }
        EXPECT_EQ(total.created, c.items);
        EXPECT_EQ(total.updated, c.updated);
        EXPECT_EQ(count(), std::to_string(c.items));
        // No two items share a description, whatever its ASCII case.
        EXPECT_EQ(server_->scalar("SELECT count(DISTINCT lower(description)) FROM catalog_items WHERE company_id = ?1",
                                  {company_}),
                  std::to_string(c.items));
    }
    // A shared description is one item, in the letter case of the row stored last.
    EXPECT_EQ(server_->scalar("SELECT count(*) FROM catalog_items WHERE company_id = ?1 AND "
                              "description IN ('Artikel 1200 \xc3\xa9\xc3\xa9n', 'ARTIKEL 1200 \xc3\x89\xc3\x89N')",
                              {company_}),
              "1");
}

TEST_F(CatalogTest, ImportMatchesItemsAsTheyAreStoredNow) {
    ASSERT_EQ(import("naam;prijs\nKoffie;1\nMelk;1\n").body, R"({"created":2,"errors":[],"skipped":0,"updated":0})");
    // Renamed and deleted between imports: the next one sees the new name and
    // no deleted item.
    ASSERT_EQ(put("ART-00001", item_body("\xc3\x89spresso", "2")).status, 200);
    ASSERT_EQ(server_->request(Method::delete_, at("catalog/ART-00002")).status, 200);
    // The small é matches the stored capital É, so case is ignored outside ASCII as well, which
    // the search in the list does not do.
    auto again = import("naam;prijs\n\xc3\xa9SPRESSO;3\nKoffie;4\nMelk;5\n");
    // The first row updates the renamed item. Koffie is no longer anyone's name and Melk was
    // deleted, so both are created: three items in all.
    EXPECT_EQ(again.body, R"({"created":2,"errors":[],"skipped":0,"updated":1})");
    EXPECT_EQ(server_->scalar("SELECT description || ' ' || unit_price FROM catalog_items WHERE company_id = ?1 "
                              "AND id = 'ART-00001'",
                              {company_}),
              "\xc3\xa9SPRESSO 3");
    EXPECT_EQ(stored("Koffie"), "product|NULL|4|standard|0");
    EXPECT_EQ(count(), "3");
}

TEST_F(CatalogTest, ImportChoosesTheBodyCompanyFirst) {
    // A blank company in the body does not fall back to the one in the query: the import goes to
    // the default company, and this test's company stays empty.
    auto blank_body =
        server_->post_json(at("catalog/import"), R"({"company_id":" ","content":"naam,prijs\nImportDefault,1\n"})");
    EXPECT_EQ(blank_body.body, R"({"created":1,"errors":[],"skipped":0,"updated":0})");
    EXPECT_EQ(count(), "0");
    EXPECT_EQ(server_->scalar("SELECT count(*) FROM catalog_items WHERE company_id = 'default' AND "
                              "description = 'ImportDefault'"),
              "1");

    // The body alone names the company here, with blanks around it that are trimmed.
    auto body_company = server_->post_json(
        "/api/v1/catalog/import", fmt::format(R"({{"company_id":" {} ","content":"naam,prijs\nMine,1\n"}})", company_));
    EXPECT_EQ(body_company.status, 200);
    EXPECT_EQ(stored("Mine"), "product|NULL|1|standard|0");

    // A null company counts as absent, unlike a blank one, so the query decides.
    auto null_body = server_->post_json(at("catalog/import"), R"({"company_id":null,"content":"naam,prijs\nQ,1\n"})");
    EXPECT_EQ(null_body.status, 200);
    EXPECT_EQ(stored("Q"), "product|NULL|1|standard|0");
}

TEST_F(CatalogTest, ExportFileHeadersAndRoundTrip) {
    // Without items the file still has its header line and is served as a download.
    auto empty = export_csv();
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "kind,description,unit,unit_price,vat,price_includes_vat\n");
    EXPECT_EQ(empty.header("content-type"), "text/csv; charset=utf-8");
    EXPECT_EQ(empty.header("content-disposition"), "attachment; filename=\"catalogus.csv\"");

    ASSERT_EQ(create(R"({"kind":"product","description":"Koffie","unit_price":"12.50","vat":"reduced"})").status, 200);
    ASSERT_EQ(create(R"({"kind":"service","description":"Thee","unit":"kop","unit_price":"2.5","vat":"standard",)"
                     R"("price_includes_vat":true})")
                  .status,
              200);
    // Holds a comma, double quotes and a line break, each of which forces quoting, and an empty
    // unit, which exports just like a missing one.
    ASSERT_EQ(create(R"({"kind":"product","description":"Zak, \"groot\"\nlang","unit":"","unit_price":"1",)"
                     R"("vat":"exempt"})")
                  .status,
              200);
    server_->exec("INSERT INTO catalog_items (company_id, id, description) VALUES ('other_export', 'o', 'Theirs')");

    // The items come in the order of their descriptions. In the last row the field is quoted, its
    // inner quotes are doubled, and the line break stays inside it.
    EXPECT_EQ(export_csv().body,
              "kind,description,unit,unit_price,vat,price_includes_vat\n"
              "product,Koffie,,12.50,reduced,false\n"
              "service,Thee,kop,2.5,standard,true\n"
              "product,\"Zak, \"\"groot\"\"\nlang\",,1,exempt,false\n");

    // The exported file imports back onto the same items.
    auto again = import(export_csv().body);
    // All three match their own items, including the one whose description runs over two lines.
    EXPECT_EQ(again.body, R"({"created":0,"errors":[],"skipped":0,"updated":3})");
    EXPECT_EQ(stored("Thee"), "service|kop|2.5|standard|1");
    EXPECT_EQ(stored("Koffie"), "product|NULL|12.50|reduced|0");
}

// Rows as another tool may have stored them, with every kind of field the
// writer has to quote, keep as it stands or make UTF-8, and enough plain rows after them
// that the file outgrows its first guess of room.
TEST_F(CatalogTest, ExportOfStoredRowsByteForByte) {
    // Written with SQL because the create call would refuse some of these values. The expected
    // file below shows how each is treated: the unknown rates 'hoog' and 'reverse_charge' and the
    // empty one come out as standard, the byte ff becomes U+FFFD, blanks and the price '1,50' stay
    // as stored, and a lone CR is enough to have a field quoted.
    server_->exec(
        "INSERT INTO catalog_items (company_id, id, kind, description, unit, unit_price, vat, price_includes_vat) "
        "VALUES (?1, 'a', 'product', 'Regel\rterug', ' kop ', '1,50', 'hoog', 1), "
        "(?1, 'b', 'service', ' spatie; \xc3\xa9\xe2\x82\xac', NULL, '', 'zero', 0), "
        "(?1, 'c', 'service', 'Dubbel', 'a\"b', '-0.005', 'reverse_charge', 0), "
        "(?1, 'd', 'product', 'Dubbel', 'x,y', '10', 'exempt', 1), "
        "(?1, 'e', 'service', 'Ongeldig \xff', '', '7', '', 0)",
        {company_});
    std::string plain;
    // The number is padded to three digits so that byte order equals counting order: unpadded,
    // "item 10" would come before "item 2". The small i also sorts these rows after the
    // capitalised ones above.
    for (int i = 0; i < 80; ++i) {
        const std::string description = fmt::format("item {:03}", i);
        // Kind, unit, rate and flag are left out here, and the export then gives service, an empty
        // unit, standard and false.
        server_->exec("INSERT INTO catalog_items (company_id, id, description, unit_price) VALUES (?1, ?2, ?3, ?4)",
                      {company_, "p" + std::to_string(i), description, std::to_string(i) + ".25"});
        plain += fmt::format("service,{},,{}.25,standard,false\n", description, i);
    }

    auto res = export_csv();
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(res.body,
              "kind,description,unit,unit_price,vat,price_includes_vat\n"
              "service, spatie; \xc3\xa9\xe2\x82\xac,,,zero,false\n"
              "service,Dubbel,\"a\"\"b\",-0.005,standard,false\n"
              "product,Dubbel,\"x,y\",10,exempt,true\n"
              "service,Ongeldig \xef\xbf\xbd,,7,standard,false\n"
              "product,\"Regel\rterug\", kop ,\"1,50\",standard,true\n" +
                  plain);
}

}  // namespace
}  // namespace quorvane::testing
