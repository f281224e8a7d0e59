/*
 * Pins down how JSON request bodies are read into records: which fields may be left out and what
 * they then hold, which texts are kept unchecked, and the status, wording and position of each
 * refusal. A body can be an object with named fields or an array that gives the fields by
 * position, and both go through read_json_text for the record type. Accepted bodies are mostly
 * compared as whole records, so a value that lands in the wrong field fails the test. Refused ones
 * are listed in tables of body, status and message.
 */
#include "integration/integration_records.hpp"
#include "records/json_reader.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/refusal_table.hpp"

namespace quorvane::records {
namespace {

using ::testing::StartsWith;


// A body too short for its array form names this position.
struct ShortArray {
    std::string_view body;
    // Index of the first required element that is absent, which can lie beyond the end of the
    // body: `["x"]` has one element but names 2, because element 1 may be left out.
    std::size_t named;
};

// Compares the message only up to the line number and leaves the column open. A body that is
// accepted by mistake ends this helper at once, so the cases after it are not tried.
template <typename Reader>
void expect_short_arrays(Reader read, std::string_view expectation, std::span<const ShortArray> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto record = read(c.body);
        ASSERT_FALSE(record.has_value());
        EXPECT_THAT(record.error().text, StartsWith(std::string(p422) + "invalid length " + std::to_string(c.named) +
                                                    ", expected " + std::string(expectation) + " at line 1"));
    }
}

// The line that results when a body gives only a description: an item with quantity 1, price 0 and
// the standard VAT treatment.
LineBody description_only(std::string description) {
    return {LineType::item, std::move(description), "1", std::nullopt, "0", VatTreatment::standard, std::nullopt};
}

// The customer must be present but may be an empty object. Of the flags only `finalize` is on by
// default, so it is set in the expected record explicitly.
TEST(SaleBodyReading, SmallestSaleTakesTheDefaults) {
    const auto sale = read_json_text<SaleBody>(R"({"external_ref":"x","customer":{},"lines":[{"description":"a"}]})");
    ASSERT_TRUE(sale.has_value()) << sale.error().text;
    SaleBody expected;
    expected.external_ref = "x";
    expected.lines = {description_only("a")};
    expected.finalize = true;
    EXPECT_EQ(*sale, expected);
}

// Reading checks form, not meaning: month 13, a due date of `soon`, a quantity of `two` and a
// price with a comma all come through as given. Only the line type and the line's VAT are turned
// into fixed values.
TEST(SaleBodyReading, FullSaleKeepsFreeTexts) {
    const auto sale = read_json_text<SaleBody>(
        R"({"external_ref":"WC-1","kind":"Order","customer":{"relation_id":"000001","external_ref":"cu-9",)"
        R"("name":"N","email":"e@x","street":"S","postal_code":"P","city":"C","vat":"NL1","iban":"IB"},)"
        R"("reference":"R","issue_date":"2024-13-01","due_date":"soon","prices_include_vat":true,)"
        R"("lines":[{"line_type":"text","description":"d","quantity":"two","unit":"u","unit_price":"1,5",)"
        R"("vat":"zero","discount_pct":"x"}],"finalize":false,"paid":true,"email":true})");
    ASSERT_TRUE(sale.has_value()) << sale.error().text;
    SaleBody expected{"WC-1",
                      "Order",
                      {"000001", "cu-9", "N", "e@x", "S", "P", "C", "NL1", "IB"},
                      "R",
                      "2024-13-01",
                      "soon",
                      true,
                      {{LineType::text, "d", "two", "u", "1,5", VatTreatment::zero, "x"}},
                      false,
                      true,
                      true};
    EXPECT_EQ(*sale, expected);
}

// The array stops after `lines`, the last required position, so the three flags behind it take
// their defaults. The customer and the line are arrays as well, which shows that the short form
// works at every level used here.
TEST(SaleBodyReading, EightElementArrayTakesTheFlagDefaults) {
    const auto sale = read_json_text<SaleBody>(R"(["x",null,["r","e"],null,null,null,false,[["item","a"]]])");
    ASSERT_TRUE(sale.has_value()) << sale.error().text;
    EXPECT_EQ(sale->customer.relation_id, "r");
    EXPECT_EQ(sale->customer.external_ref, "e");
    EXPECT_FALSE(sale->customer.name.has_value());
    EXPECT_EQ(sale->lines, std::vector<LineBody>{description_only("a")});
    EXPECT_TRUE(sale->finalize);
    EXPECT_FALSE(sale->paid);
    EXPECT_FALSE(sale->email);
}

// Optional positions are skipped when looking for what is missing. After `["a",null,{}]` positions
// 3 to 6 may be absent, so 7, the lines, is named; the body with seven elements gives the same
// number.
TEST(SaleBodyReading, ArrayFormNamesTheFirstMissingRequiredPosition) {
    const ShortArray cases[] = {
        {"[]", 0},
        {R"(["x"])", 2},
        {R"(["x",null])", 2},
        {R"(["a",null,{}])", 7},
        {R"(["a",null,{},null,null,null,false])", 7},
    };
    expect_short_arrays(read_json_text<SaleBody>, "struct SaleBody with 11 elements", cases);
}

// Reading stops at the first error, so a bad line is reported even where `customer` is missing
// too. A missing field is noticed only at the closing brace: `{"customer":{}}` gives column 15,
// its last character. Keys are case-sensitive, and `Lines` is passed over as unknown. For `vat`, a
// wrong word gives 422 but null gives 400.
TEST(SaleBodyReading, Refusals) {
    const Refusal cases[] = {
        {R"({"external_ref":"x","lines":[]})", 422, "missing field `customer` at line 1 column 31"},
        {R"({"customer":{}})", 422, "missing field `external_ref` at line 1 column 15"},
        {R"({"external_ref":"x","customer":{},"Lines":[]})", 422, "missing field `lines` at line 1 column 45"},
        {R"(["a",null,{}])", 422, "invalid length 7, expected struct SaleBody with 11 elements at line 1 column 13"},
        {R"({"external_ref":"x","customer":{},"lines":[{"description":"a"},{"description":"b"},{"quantity":"2"}]})",
         422, "lines[2]: missing field `description` at line 1 column 99"},
        {R"({"external_ref":"x","customer":{},"lines":[{"description":"a","quantity":2}]})", 422,
         "lines[0].quantity: invalid type: integer `2`, expected a string at line 1 column 74"},
        {R"({"external_ref":"x","customer":{},"lines":[],"finalize":null})", 422,
         "finalize: invalid type: null, expected a boolean at line 1 column 60"},
        {R"({"lines":[{"vat":"Standard"}]})", 422,
         "lines[0].vat: unknown variant `Standard`, expected one of `standard`, `reduced`, `zero`, `exempt`, "
         "`reverse` at line 1 column 27"},
        {R"({"lines":[{"vat":null}]})", 400, "lines[0].vat: expected value at line 1 column 18"},
        {R"({"lines":[["item"]]})", 422,
         "lines[0]: invalid length 1, expected struct LineBody with 7 elements at line 1 column 18"},
        {R"({"customer":"000001"})", 422,
         "customer: invalid type: string \"000001\", expected struct CustomerRef at line 1 column 20"},
        {R"({"customer":{"name":5}})", 422,
         "customer.name: invalid type: integer `5`, expected a string at line 1 column 21"},
        {R"({"kind":"order","kind":"order"})", 422, "duplicate field `kind` at line 1 column 22"},
    };
    expect_refusals(read_json_text<SaleBody>, cases);
}

// Nothing is required here, so an empty object and an empty array are both complete. Unlike
// `finalize` of a sale, neither flag is on by default. By position `paid` comes first and `email`
// second.
TEST(InvoiceOrderBodyReading, BothFlagsDefaultToFalse) {
    const struct {
        std::string_view body;
        InvoiceOrderBody expected;
    } cases[] = {
        {"{}", {false, false}},
        {"[]", {false, false}},
        {R"({"paid":true})", {true, false}},
        {"[false,true]", {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto body = read_json_text<InvoiceOrderBody>(c.body);
        ASSERT_TRUE(body.has_value()) << body.error().text;
        EXPECT_EQ(*body, c.expected);
    }
    // A null does not count as absent for a flag. In `[false,true,true]` the surplus third element
    // starts at column 13, and that is the position reported.
    const Refusal refused[] = {
        {R"({"email":null})", 422, "email: invalid type: null, expected a boolean at line 1 column 13"},
        {"[false,true,true]", 400, "trailing characters at line 1 column 13"},
    };
    expect_refusals(read_json_text<InvoiceOrderBody>, refused);
}

// The array form may end right after the two required elements, and the other ten fields are then
// empty.
TEST(RelationBodyReading, OnlyExternalRefAndNameRequired) {
    const auto minimal = read_json_text<RelationBody>(R"(["e","n"])");
    ASSERT_TRUE(minimal.has_value()) << minimal.error().text;
    EXPECT_EQ(*minimal, (RelationBody{"e", "n", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}}));

    const auto full = read_json_text<RelationBody>(
        R"({"external_ref":"e","name":"n","email":"m","contact":"c","telephone":"t","street":"s",)"
        R"("postal_code":"p","city":"ci","country":"co","vat":"v","iban":"i","segment":"sg"})");
    ASSERT_TRUE(full.has_value()) << full.error().text;
    EXPECT_EQ(*full, (RelationBody{"e", "n", "m", "c", "t", "s", "p", "ci", "co", "v", "i", "sg"}));

    // A null in the middle leaves the email empty and holds its place, so `c` still lands in
    // `contact`.
    const auto with_null = read_json_text<RelationBody>(R"(["e","n",null,"c"])");
    ASSERT_TRUE(with_null.has_value()) << with_null.error().text;
    EXPECT_FALSE(with_null->email.has_value());
    EXPECT_EQ(with_null->contact, "c");

    // `Name` does not count as `name`: the body is refused for the missing field, at its closing
    // brace in column 31.
    const Refusal refused[] = {
        {R"({"external_ref":"e","Name":"n"})", 422, "missing field `name` at line 1 column 31"},
        {"{}", 422, "missing field `external_ref` at line 1 column 2"},
        {R"(["e"])", 422, "invalid length 1, expected struct RelationBody with 12 elements at line 1 column 5"},
    };
    expect_refusals(read_json_text<RelationBody>, refused);
}

// The body sets `prices_include_vat` to true, yet the flag is expected to be false: that key is
// not one this record knows, and it is passed over without an error. By position the flag is the
// seventh element and can be set.
TEST(CatalogBodyReading, DefaultsAndTheFlagName) {
    const auto minimal =
        read_json_text<CatalogBody>(R"({"external_ref":"e","description":"d","prices_include_vat":true})");
    ASSERT_TRUE(minimal.has_value()) << minimal.error().text;
    EXPECT_EQ(*minimal, (CatalogBody{"e", "d", {}, {}, "0", VatTreatment::standard, false}));

    const auto full = read_json_text<CatalogBody>(R"(["e","d","Service","kg","9.95","reduced",true])");
    ASSERT_TRUE(full.has_value()) << full.error().text;
    EXPECT_EQ(*full, (CatalogBody{"e", "d", "Service", "kg", "9.95", VatTreatment::reduced, true}));

    // A bad value is reported before missing fields, as `{"vat":null}` shows, where both required
    // fields are absent too. A price must be a JSON string; a number is refused and not converted.
    const Refusal refused[] = {
        {R"({"external_ref":"e","description":"d","vat":"Standard"})", 422,
         "vat: unknown variant `Standard`, expected one of `standard`, `reduced`, `zero`, `exempt`, `reverse` "
         "at line 1 column 54"},
        {R"({"vat":null})", 400, "vat: expected value at line 1 column 8"},
        {R"({"unit_price":12.5})", 422, "unit_price: invalid type: floating point `12.5`, expected a string at line 1 column 18"},
        {R"(["e"])", 422, "invalid length 1, expected struct CatalogBody with 7 elements at line 1 column 5"},
    };
    expect_refusals(read_json_text<CatalogBody>, refused);
}

// Unlike the VAT of a sale line, this one is optional text, so `Reduced` with a capital is kept as
// it is. When left out, quantity is 1, the price 0, and VAT and date stay empty.
TEST(PosTxBodyReading, AmountsDefaultAndVatIsFreeText) {
    const PosTxBody minimal{"R1", "t-1", "Coffee", "1", "0", std::nullopt, std::nullopt};
    // The object and the short array must give the same record, defaults included.
    for (std::string_view body : {std::string_view(R"({"register":"R1","external_ref":"t-1","description":"Coffee"})"),
                                  std::string_view(R"(["R1","t-1","Coffee"])")}) {
        SCOPED_TRACE(body);
        const auto tx = read_json_text<PosTxBody>(body);
        ASSERT_TRUE(tx.has_value()) << tx.error().text;
        EXPECT_EQ(*tx, minimal);
    }
    const auto full = read_json_text<PosTxBody>(R"(["R1","t-1","Tea","two","2,50","Reduced","2024-1-5"])");
    ASSERT_TRUE(full.has_value()) << full.error().text;
    EXPECT_EQ(*full, (PosTxBody{"R1", "t-1", "Tea", "two", "2,50", "Reduced", "2024-1-5"}));

    // Required means present, not filled: empty strings are accepted. A null VAT reads as none
    // given, whereas on a sale line it is refused.
    const auto null_vat = read_json_text<PosTxBody>(R"({"register":"","external_ref":"","description":"","vat":null})");
    ASSERT_TRUE(null_vat.has_value()) << null_vat.error().text;
    EXPECT_FALSE(null_vat->vat.has_value());
}

// A default applies only when the key is absent, so `quantity` with null is refused. The record
// has seven elements; an eighth is reported as trailing characters at column 32, where it begins.
TEST(PosTxBodyReading, Refusals) {
    const Refusal cases[] = {
        {R"(["r","e"])", 422, "invalid length 2, expected struct PosTxBody with 7 elements at line 1 column 9"},
        {R"(["r","e","d","1","0",null,null,null])", 400, "trailing characters at line 1 column 32"},
        {R"({"quantity":2})", 422, "quantity: invalid type: integer `2`, expected a string at line 1 column 13"},
        {R"({"unit_price":12.5})", 422,
         "unit_price: invalid type: floating point `12.5`, expected a string at line 1 column 18"},
        {R"({"quantity":null})", 422, "quantity: invalid type: null, expected a string at line 1 column 16"},
        {R"({"Register":"R1"})", 422, "missing field `register` at line 1 column 17"},
    };
    expect_refusals(read_json_text<PosTxBody>, cases);
}

// The second body spells the key `price_includes_vat`, which is passed over, so the default of
// true stands although the body says false. Only the array form switches the flag off here.
TEST(PosCloseBodyReading, PricesIncludeVatByDefault) {
    const struct {
        std::string_view body;
        PosCloseBody expected;
    } cases[] = {
        {R"({"register":"R1"})", {"R1", std::nullopt, true}},
        {R"({"register":"R1","price_includes_vat":false})", {"R1", std::nullopt, true}},
        {R"(["R1"])", {"R1", std::nullopt, true}},
        {R"(["R1","2024-03-05",false])", {"R1", "2024-03-05", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto body = read_json_text<PosCloseBody>(c.body);
        ASSERT_TRUE(body.has_value()) << body.error().text;
        EXPECT_EQ(*body, c.expected);
    }
    // The null is refused under the name `prices_include_vat`, which shows that this spelling is
    // the one being read.
    const Refusal refused[] = {
        {"{}", 422, "missing field `register` at line 1 column 2"},
        {"[]", 422, "invalid length 0, expected struct PosCloseBody with 3 elements at line 1 column 2"},
        {R"({"register":"R1","prices_include_vat":null})", 422,
         "prices_include_vat: invalid type: null, expected a boolean at line 1 column 42"},
    };
    expect_refusals(read_json_text<PosCloseBody>, refused);
}

}  // namespace
}  // namespace quorvane::records
