/*
 * Checks how JSON request bodies are read into payment, confirmation, company, bank import, bulk
 * email and save records. Each record can be given as an object with named members or as an array
 * whose elements follow the field order. Most tests run one table of accepted texts with their
 * expected records and one of refused texts with status and message, both through read_json_text
 * for that type. A body of the wrong shape gives 422, while broken JSON gives 400. Messages end
 * with the position where reading stopped, so editing a body usually means recounting its column.
 */
#include "records/payment_records.hpp"
#include "records/json_reader.hpp"

#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/refusal_table.hpp"

namespace quorvane::records {
namespace {

using nlohmann::json;

// The amount must be present and must be a string, but its content is not checked here: a single
// space is accepted, and so is a paid_on that is no date.
TEST(PaymentBodyReading, AmountRequiredTextsUnjudged) {
    const Reads<PaymentBody> accepted[] = {
        {R"({"amount":"12.50"})", {std::nullopt, "12.50", std::nullopt, std::nullopt, std::nullopt}},
        {R"({"company_id":"c","amount":" ","paid_on":"gisteren","method":"bank","reference":"r"})",
         {"c", " ", "gisteren", "bank", "r"}},
        {R"([null,"10"])", {std::nullopt, "10", std::nullopt, std::nullopt, std::nullopt}},
        {R"([null,"10","2024-03-05","mollie"])", {std::nullopt, "10", "2024-03-05", "mollie", std::nullopt}},
    };
    expect_accepted(read_json_text<PaymentBody>, accepted);

    // Columns count from 1 and point at the last character read. In the first row the value 12.5
    // fills columns 11 to 14, hence column 14. The duplicate is refused as soon as the second key
    // ends at column 31, even though the first company_id was null.
    const Refusal refused[] = {
        {R"({"amount":12.5})", 422, "amount: invalid type: floating point `12.5`, expected a string at line 1 column 14"},
        {"{}", 422, "missing field `amount` at line 1 column 2"},
        {"[]", 422, "invalid length 0, expected struct PaymentBody with 5 elements at line 1 column 2"},
        {R"(["x"])", 422, "invalid length 1, expected struct PaymentBody with 5 elements at line 1 column 5"},
        {R"({"company_id":null,"company_id":"c","amount":"1"})", 422,
         "duplicate field `company_id` at line 1 column 31"},
    };
    expect_refusals(read_json_text<PaymentBody>, refused);
}

TEST(ConfirmAndCompanyBodyReading, CompanyOptionalButNeedsItsElement) {
    // ConfirmBody has two fields, so the amount key in the first row is unknown to it and is
    // skipped without an error.
    const Reads<ConfirmBody> confirms[] = {
        {R"({"invoice_id":"d1","amount":"5"})", {std::nullopt, "d1"}},
        {R"(["c","d1"])", {"c", "d1"}},
    };
    expect_accepted(read_json_text<ConfirmBody>, confirms);
    const Refusal confirm_refused[] = {
        {R"({"company_id":"c"})", 422, "missing field `invoice_id` at line 1 column 18"},
        {R"(["c"])", 422, "invalid length 1, expected struct ConfirmBody with 2 elements at line 1 column 5"},
    };
    expect_refusals(read_json_text<ConfirmBody>, confirm_refused);

    // An object may omit company_id, but an array must hold an element for it, if only null. That
    // is why {} and [null] are accepted while [] is refused.
    const Reads<CompanyBody> companies[] = {{"{}", {}}, {"[null]", {}}, {R"({"company_id":"c"})", {"c"}}};
    expect_accepted(read_json_text<CompanyBody>, companies);
    const Refusal company_refused[] = {
        {"[]", 422, "invalid length 0, expected struct CompanyBody with 1 element at line 1 column 2"},
    };
    expect_refusals(read_json_text<CompanyBody>, company_refused);
}

TEST(BankImportBodyReading, FileNameMayBeLeftOffOnlyBeforeContent) {
    const Reads<bankimport::ImportBody> accepted[] = {
        {R"({"content":":20:STMT"})", {std::nullopt, std::nullopt, ":20:STMT"}},
        {R"([null,null,"<Document/>"])", {std::nullopt, std::nullopt, "<Document/>"}},
        {R"(["c","camt.xml","x"])", {"c", "camt.xml", "x"}},
    };
    expect_accepted(read_json_text<bankimport::ImportBody>, accepted);

    // The length reported is the index of the element that was missed, not always the array's
    // size. For ["a"] the absent filename is passed over and reading fails at content, index 2, so
    // the message says length 2 just as it does for ["a","b"].
    const Refusal refused[] = {
        {"[]", 422, "invalid length 0, expected struct ImportBody with 3 elements at line 1 column 2"},
        {R"(["a"])", 422, "invalid length 2, expected struct ImportBody with 3 elements at line 1 column 5"},
        {R"(["a","b"])", 422, "invalid length 2, expected struct ImportBody with 3 elements at line 1 column 9"},
        {R"({"filename":"f"})", 422, "missing field `content` at line 1 column 16"},
    };
    expect_refusals(read_json_text<bankimport::ImportBody>, refused);
}

TEST(BulkEmailBodyReading, IdsMustBeAListOfTexts) {
    const Reads<BulkEmailBody> accepted[] = {
        {R"({"ids":[]})", {std::nullopt, {}}},
        {R"([null,["a","b"]])", {std::nullopt, {"a", "b"}}},
    };
    expect_accepted(read_json_text<BulkEmailBody>, accepted);

    // An empty list is a valid ids value, but null is not. An error inside the list carries the
    // element's index, counted from 0, so the number after "a" is reported as ids[1].
    const Refusal refused[] = {
        {R"({"ids":["a",1]})", 422, "ids[1]: invalid type: integer `1`, expected a string at line 1 column 13"},
        {R"({"ids":null})", 422, "ids: invalid type: null, expected a sequence at line 1 column 11"},
        {R"({"ids":"a"})", 422, "ids: invalid type: string \"a\", expected a sequence at line 1 column 10"},
        {"{}", 422, "missing field `ids` at line 1 column 2"},
        {R"(["c"])", 422, "invalid length 1, expected struct BulkEmailBody with 2 elements at line 1 column 5"},
    };
    expect_refusals(read_json_text<BulkEmailBody>, refused);
}

TEST(SaveBodyReading, EmptyObjectTakesTheDefaults) {
    // Three ways to give nothing must yield the same record. The array form needs elements for
    // company_id, provider and name, and may end there.
    for (std::string_view body : {std::string_view("{}"), std::string_view(R"({"config":null})"),
                                  std::string_view(R"([null,null,null])")}) {
        SCOPED_TRACE(body);
        const auto save = read_json_text<SaveBody>(body);
        // ASSERT_TRUE leaves the test on failure, which keeps the dereference below from touching
        // a result that holds an error.
        ASSERT_TRUE(save.has_value()) << save.error().text;
        // The extra parentheses are needed because the preprocessor does not treat braces as
        // grouping and would split the macro's arguments at the commas.
        EXPECT_EQ(*save, (SaveBody{std::nullopt, std::nullopt, std::nullopt, json(nullptr), json(nullptr), true, 0}));
    }
}

TEST(SaveBodyReading, JsonMembersKeepWhatWasGiven) {
    const auto save = read_json_text<SaveBody>(
        R"({"company_id":"c","provider":"mollie","name":"Shop","config":{"api_base":"https://x","n":[1,2.5]},)"
        R"("credentials":"secret","active":false,"sync_interval_minutes":-5})");
    ASSERT_TRUE(save.has_value()) << save.error().text;
    // config and credentials keep whatever JSON kind they were given, here an object and a plain
    // string. The interval of -5 is kept too, since reading applies no lower limit.
    EXPECT_EQ(*save, (SaveBody{"c", "mollie", "Shop", json{{"api_base", "https://x"}, {"n", {1, 2.5}}},
                               json("secret"), false, -5}));

    const auto array = read_json_text<SaveBody>(R"(["c","woocommerce","n",[1],{"k":"v"}])");
    ASSERT_TRUE(array.has_value()) << array.error().text;
    // json::array makes the expected value plainly a one-element array, while the double braces
    // below build an object with the member k.
    EXPECT_EQ(array->config, json::array({1}));
    EXPECT_EQ(array->credentials, (json{{"k", "v"}}));
    EXPECT_TRUE(array->active);
    EXPECT_EQ(array->sync_interval_minutes, 0);
}

TEST(SaveBodyReading, Refusals) {
    // Unlike config, active may be left out but not null. An interval must be written as an
    // integer, so 15.0 is a wrong type, while 9223372036854775808, one above the i64 maximum, is a
    // wrong value. The last body breaks JSON syntax itself and so gets 400, with the path config.a
    // to the spot.
    const Refusal cases[] = {
        {R"({"active":null})", 422, "active: invalid type: null, expected a boolean at line 1 column 14"},
        {R"(["c","mollie"])", 422, "invalid length 2, expected struct SaveBody with 7 elements at line 1 column 14"},
        {"[]", 422, "invalid length 0, expected struct SaveBody with 7 elements at line 1 column 2"},
        {R"({"sync_interval_minutes":15.0})", 422,
         "sync_interval_minutes: invalid type: floating point `15.0`, expected i64 at line 1 column 29"},
        {R"({"sync_interval_minutes":"15"})", 422,
         "sync_interval_minutes: invalid type: string \"15\", expected i64 at line 1 column 29"},
        {R"({"sync_interval_minutes":9223372036854775808})", 422,
         "sync_interval_minutes: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 44"},
        {R"({"provider":1})", 422, "provider: invalid type: integer `1`, expected a string at line 1 column 13"},
        {R"({"config":{"a":})", 400, "config.a: expected value at line 1 column 16"},
    };
    expect_refusals(read_json_text<SaveBody>, cases);
}

}  // namespace
}  // namespace quorvane::records
