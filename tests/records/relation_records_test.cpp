/*
 * Checks how relations, catalogue items and catalogue import bodies pass between JSON text and
 * records. Reading tests feed a literal body to read_json_text and compare the whole record, or
 * the exact refusal with its status and column. Writing tests go through to_json and to_json_text
 * and compare sorted text, and one feeds that text back to the reader. Expected records are filled
 * by position, so a change in the order of the struct's members also changes what these tables
 * mean.
 */
#include "records/relation_records.hpp"
#include "records/json_reader.hpp"

#include <span>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "records/json_writer.hpp"
#include "support/refusal_table.hpp"

namespace quorvane::records {
namespace {

using ::testing::StartsWith;


TEST(RelationReading, FullObject) {
    const auto relation = read_json_text<Relation>(
        R"({"company_id":"c","id":"000007","name":"Bakker BV","contact":"Jan","email":"jan@example.nl",)"
        R"("telephone":"010","commerce_nr":"123","tax_ident":"NL1B01","lang":"de","street":"Kade 1",)"
        R"("postal_code":"1000 AA","city":"Amsterdam","country":"BE","iban":"NL91","segment":"particulier"})");
    ASSERT_TRUE(relation.has_value()) << relation.error().text;
    // The fifteen values follow the declaration order of Relation; each text differs from the
    // others, so two swapped members would be noticed.
    const Relation expected{"c",     "000007", "Bakker BV", "Jan",     "jan@example.nl", "010",  "123",        "NL1B01",
                            DocLang::de, "Kade 1", "1000 AA", "Amsterdam", "BE",         "NL91", "particulier"};
    EXPECT_EQ(*relation, expected);
}

TEST(RelationReading, NameAloneTakesTheDefaults) {
    const auto relation = read_json_text<Relation>(R"({"name":"A"})");
    ASSERT_TRUE(relation.has_value()) << relation.error().text;
    // Absent members fall into three groups: plain texts become empty, optional ones stay without
    // a value, and lang, country and segment take nl, NL and zakelijk.
    const Relation expected{"", "", "A", {}, {}, {}, {}, {}, DocLang::nl, "", "", "", "NL", {}, "zakelijk"};
    EXPECT_EQ(*relation, expected);
}

TEST(RelationReading, ANewRelationHasTheDefaultsOfOneReadWithoutThem) {
    const auto read = read_json_text<Relation>(R"({"company_id":"c","name":"A"})");
    ASSERT_TRUE(read.has_value()) << read.error().text;
    // The defaults are reached by two routes, new_relation and the reader; comparing the whole
    // records keeps the two from drifting apart.
    Relation made = new_relation("c");
    made.name = "A";
    EXPECT_EQ(made, *read);
}

TEST(RelationReading, DefaultsApplyOnlyToAbsentMembers) {
    // An empty text counts as given and keeps the default away, and null is accepted for contact
    // because that member is optional.
    const auto relation = read_json_text<Relation>(R"({"name":"B","country":"","segment":"","contact":null})");
    ASSERT_TRUE(relation.has_value()) << relation.error().text;
    EXPECT_EQ(relation->country, "");
    EXPECT_EQ(relation->segment, "");
    EXPECT_FALSE(relation->contact.has_value());
}

TEST(RelationReading, Refusals) {
    // A missing member is reported at the closing brace: the first body is 12 characters long,
    // hence column 12. A duplicate is reported at the end of the second key, column 19, before its
    // value is read. Null for a text is a 422 at its last character, but null for lang is a 400 at
    // its first. Both short arrays say length 2, because positions 0 and 1 have defaults and name
    // at position 2 is the first that must be there.
    const Refusal cases[] = {
        {R"({"Name":"A"})", 422, "missing field `name` at line 1 column 12"},
        {R"({"company_id":null,"name":"A"})", 422, "company_id: invalid type: null, expected a string at line 1 column 18"},
        {R"({"name":"a","lang":"NL"})", 422,
         "lang: unknown variant `NL`, expected one of `nl`, `en`, `de`, `fr` at line 1 column 23"},
        {R"({"name":"a","lang":null})", 400, "lang: expected value at line 1 column 20"},
        {R"({"lang":"nl","lang":"nl","name":"a"})", 422, "duplicate field `lang` at line 1 column 19"},
        {R"({"name":7})", 422, "name: invalid type: integer `7`, expected a string at line 1 column 9"},
        {"[]", 422, "invalid length 2, expected struct Relation with 15 elements at line 1 column 2"},
        {R"(["",""])", 422, "invalid length 2, expected struct Relation with 15 elements at line 1 column 7"},
    };
    expect_refusals(read_json_text<Relation>, cases);
}

TEST(RelationReading, ArrayOfThreeTextsIsCompanyIdAndName) {
    // Three elements reach as far as name, the last position that must be given; the twelve after
    // it take the same defaults as in the object form.
    const auto relation = read_json_text<Relation>(R"(["c","i","C"])");
    ASSERT_TRUE(relation.has_value()) << relation.error().text;
    const Relation expected{"c", "i", "C", {}, {}, {}, {}, {}, DocLang::nl, "", "", "", "NL", {}, "zakelijk"};
    EXPECT_EQ(*relation, expected);
}

TEST(RelationReading, UnknownMembersOfAnyShapeAreSkipped) {
    // The key "Lang" differs from "lang" in case, so it is unknown and its value "XX" is never
    // judged as a language.
    const auto relation = read_json_text<Relation>(R"({"notes":{"a":[1,{"b":null}]},"name":"A","Lang":"XX"})");
    ASSERT_TRUE(relation.has_value()) << relation.error().text;
    EXPECT_EQ(relation->name, "A");
    EXPECT_EQ(relation->lang, DocLang::nl);
}

TEST(RelationWriting, AllFifteenMembersSortedWithNulls) {
    // Optional members without a value are written as null instead of being left out, so the text
    // has all its keys whatever the record holds.
    const Relation relation{"default", "000001", "A", {}, {}, {}, {}, {}, DocLang::nl, "", "", "", "NL", {}, "zakelijk"};
    EXPECT_EQ(to_json_text(to_json(relation)),
              R"({"city":"","commerce_nr":null,"company_id":"default","contact":null,"country":"NL","email":null,)"
              R"("iban":null,"id":"000001","lang":"nl","name":"A","postal_code":"","segment":"zakelijk","street":"",)"
              R"("tax_ident":null,"telephone":null})");
}

TEST(RelationWriting, WrittenTextReadsBackAsTheSameRelation) {
    // The name carries a quote, a backslash, a newline, a slash and a non-ASCII letter, which must
    // survive escaping. The empty country must come back empty, not as the default NL.
    const Relation relation{"c", "9", "Q\"\\\n/é", "C", "e@x", "t", "k", "v", DocLang::fr, "s", "p", "ci", "", "IB", "*"};
    const auto back = read_json_text<Relation>(to_json_text(to_json(relation)));
    ASSERT_TRUE(back.has_value()) << back.error().text;
    EXPECT_EQ(*back, relation);
}

TEST(CatalogItemReading, FullAndMinimalObjects) {
    const auto full = read_json_text<CatalogItem>(
        R"({"company_id":"c","id":"7","kind":"service","description":"Advice","unit":"hour",)"
        R"("unit_price":"95.00","vat":"reduced","price_includes_vat":true})");
    ASSERT_TRUE(full.has_value()) << full.error().text;
    EXPECT_EQ(*full, (CatalogItem{"c", "7", ItemKind::service, "Advice", "hour", "95.00", VatTreatment::reduced, true}));

    // The price "ten" is accepted because the record keeps it as plain text; reading does not
    // check that it is a number.
    const auto minimal =
        read_json_text<CatalogItem>(R"({"kind":"product","description":"d","unit_price":"ten","vat":"standard"})");
    ASSERT_TRUE(minimal.has_value()) << minimal.error().text;
    EXPECT_EQ(*minimal, (CatalogItem{"", "", ItemKind::product, "d", {}, "ten", VatTreatment::standard, false}));
}

TEST(CatalogItemReading, Refusals) {
    // In the third body both description and vat are absent, and the one declared first is named.
    // Column 35 is the closing brace, since absence is known only once the object ends.
    const Refusal cases[] = {
        {R"({"kind":"product","description":"d","unit_price":12.5,"vat":"standard"})", 422,
         "unit_price: invalid type: floating point `12.5`, expected a string at line 1 column 53"},
        {"{}", 422, "missing field `kind` at line 1 column 2"},
        {R"({"kind":"product","unit_price":"1"})", 422, "missing field `description` at line 1 column 35"},
        {R"({"kind":"goods"})", 422, "kind: unknown variant `goods`, expected `product` or `service` at line 1 column 15"},
        {R"({"id":null})", 422, "id: invalid type: null, expected a string at line 1 column 10"},
    };
    expect_refusals(read_json_text<CatalogItem>, cases);
}

TEST(CatalogItemReading, ArrayFormNamesTheFirstMissingRequiredPosition) {
    // The number in the message is the zero-based position of the first element that is absent and
    // required. After four elements position 4, unit, may be absent, so position 5, unit_price, is
    // named.
    const struct {
        std::string_view body;
        std::size_t named;
    } cases[] = {
        {"[]", 2},
        {R"(["c","i"])", 2},
        {R"(["c","i","product"])", 3},
        {R"(["c","i","product","d"])", 5},
        {R"(["c","i","product","d",null])", 5},
        {R"(["c","i","product","d",null,"1"])", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto item = read_json_text<CatalogItem>(c.body);
        ASSERT_FALSE(item.has_value());
        // The column depends on the length of each body, so the comparison stops after the line
        // number.
        EXPECT_THAT(item.error().text, StartsWith(std::string(p422) + "invalid length " + std::to_string(c.named) +
                                                  ", expected struct CatalogItem with 8 elements at line 1"));
    }
    // Seven elements are enough: the eighth, price_includes_vat, has a default of false.
    const auto seven = read_json_text<CatalogItem>(R"(["c","i","product","d",null,"1","zero"])");
    ASSERT_TRUE(seven.has_value()) << seven.error().text;
    EXPECT_FALSE(seven->price_includes_vat);
}

TEST(CatalogItemWriting, EightMembersSortedWithPriceTextUnchanged) {
    // A price such as "1_000.5" must be written as it stands; turning it into a number and back
    // would change the text.
    const CatalogItem item{"default", "000003", ItemKind::service, "Advice", {}, "1_000.5", VatTreatment::exempt, true};
    EXPECT_EQ(to_json_text(to_json(item)),
              R"({"company_id":"default","description":"Advice","id":"000003","kind":"service",)"
              R"("price_includes_vat":true,"unit":null,"unit_price":"1_000.5","vat":"exempt"})");
}

TEST(CatalogImportBodyReading, CompanyIsOptionalButNeedsItsElementInArrays) {
    const auto content_only = read_json_text<catalog::ImportBody>(R"({"content":"a;b\n"})");
    ASSERT_TRUE(content_only.has_value()) << content_only.error().text;
    EXPECT_FALSE(content_only->company_id.has_value());
    EXPECT_EQ(content_only->content, "a;b\n");

    // The null fills the position of company_id, which puts "csv" in the position of content.
    const auto pair = read_json_text<catalog::ImportBody>(R"([null,"csv"])");
    ASSERT_TRUE(pair.has_value()) << pair.error().text;
    EXPECT_FALSE(pair->company_id.has_value());

    // An empty object complains about content, but an empty array already fails at position 0. The
    // optional company_id may be absent as a key, while in an array its place must be filled, if
    // only with null.
    const Refusal cases[] = {
        {"{}", 422, "missing field `content` at line 1 column 2"},
        {"[]", 422, "invalid length 0, expected struct ImportBody with 2 elements at line 1 column 2"},
        {R"(["x"])", 422, "invalid length 1, expected struct ImportBody with 2 elements at line 1 column 5"},
    };
    expect_refusals(read_json_text<catalog::ImportBody>, cases);
}

}  // namespace
}  // namespace quorvane::records
