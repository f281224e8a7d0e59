/*
 * Checks how dunning levels, dunning texts and send bodies are read from JSON text, and how the
 * first two are written back. The reading tests pass a body to read_json_text and check either the
 * record it returns or, through expect_refusals, the status and exact message of the refusal. A
 * body may be an object with named members or an array that gives them by position, and both forms
 * fill the same record. Writing goes through to_json and then to_json_text, with the members in
 * alphabetical order.
 */
#include "dunning/dunning_records.hpp"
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


TEST(DunningLevelReading, FullObjectKeepsDecimalScales) {
    // Decimals may hold digit separators and a leading plus, which are not kept, while trailing
    // zeros are: "1_000.50" reads as 1000.50 and "+2.50" as 2.50.
    const auto level = read_json_text<DunningLevel>(
        R"({"company_id":"c","id":"LV2","ordinal":2,"name":"Aanmaning","days_after_due":21,"cost_mode":"fixed",)"
        R"("fixed_amount":"1_000.50","include_interest":true,"interest_rate":"+2.50","active":false})");
    ASSERT_TRUE(level.has_value()) << level.error().text;
    EXPECT_EQ(level->company_id, "c");
    EXPECT_EQ(level->id, "LV2");
    EXPECT_EQ(level->ordinal, 2);
    EXPECT_EQ(level->name, "Aanmaning");
    EXPECT_EQ(level->days_after_due, 21);
    EXPECT_EQ(level->cost_mode, CostMode::fixed);
    EXPECT_EQ(level->fixed_amount.to_string(), "1000.50");
    EXPECT_TRUE(level->include_interest);
    EXPECT_EQ(level->interest_rate.to_string(), "2.50");
    EXPECT_FALSE(level->active);
}

TEST(DunningLevelReading, MinimalObjectAndFiveElementArrayTakeTheDefaults) {
    // An array cannot skip a member, so company_id and id are given as empty texts to reach
    // ordinal in third place; what follows the fifth element takes its default.
    for (std::string_view body : {std::string_view(R"({"ordinal":2,"name":"Aanmaning","days_after_due":21})"),
                                  std::string_view(R"(["","",2,"Aanmaning",21])")}) {
        SCOPED_TRACE(body);
        const auto level = read_json_text<DunningLevel>(body);
        ASSERT_TRUE(level.has_value()) << level.error().text;
        EXPECT_EQ(to_json_text(to_json(*level)),
                  R"({"active":true,"company_id":"","cost_mode":"none","days_after_due":21,"fixed_amount":"0",)"
                  R"("id":"","include_interest":false,"interest_rate":"0","name":"Aanmaning","ordinal":2})");
    }
}

TEST(DunningLevelReading, ContentsPassTheRecordUnjudged) {
    // Reading judges types, not values: a negative ordinal, a blank name, zero days and a negative
    // amount all come through, so limits on them have to be enforced by the code that uses the
    // record.
    const auto level = read_json_text<DunningLevel>(R"({"ordinal":-1,"name":"  ","days_after_due":0,"fixed_amount":"-5"})");
    ASSERT_TRUE(level.has_value()) << level.error().text;
    EXPECT_EQ(level->ordinal, -1);
    EXPECT_EQ(level->fixed_amount.to_string(), "-5");
}

TEST(DunningLevelReading, Refusals) {
    // A missing member is reported at the closing brace, ordinal before name. For an array, the
    // length in the message is the index of the first absent member without a default: company_id
    // and id have one, so [] reports 2, not 0. An eleventh element gives 400 at its own column,
    // 42. A null cost_mode also gives 400 and stops at the first letter of null, whereas a null
    // active gives 422 after the whole word.
    const Refusal cases[] = {
        {R"({"ordinal":1,"name":"x","days_after_due":1,"fixed_amount":15})", 422,
         "fixed_amount: invalid type: integer `15`, expected a Decimal type representing a fixed-point number "
         "at line 1 column 60"},
        {R"({"ordinal":1,"name":"x","days_after_due":1,"fixed_amount":"2,5"})", 422,
         "fixed_amount: invalid value: string \"2,5\", expected a Decimal type representing a fixed-point number "
         "at line 1 column 63"},
        {R"({"ordinal":1,"name":"x","days_after_due":1,"cost_mode":"Fixed"})", 422,
         "cost_mode: unknown variant `Fixed`, expected one of `none`, `fixed`, `wik` at line 1 column 62"},
        {R"({"cost_mode":null})", 400, "cost_mode: expected value at line 1 column 14"},
        {R"({"active":null})", 422, "active: invalid type: null, expected a boolean at line 1 column 14"},
        {R"({"ordinal":"1"})", 422, "ordinal: invalid type: string \"1\", expected i64 at line 1 column 14"},
        {R"({"ordinal":1.5})", 422, "ordinal: invalid type: floating point `1.5`, expected i64 at line 1 column 14"},
        {R"({"days_after_due":1})", 422, "missing field `ordinal` at line 1 column 20"},
        {R"({"ordinal":1,"days_after_due":1})", 422, "missing field `name` at line 1 column 32"},
        {"[]", 422, "invalid length 2, expected struct DunningLevel with 10 elements at line 1 column 2"},
        {R"(["","",1])", 422, "invalid length 3, expected struct DunningLevel with 10 elements at line 1 column 9"},
        {R"(["","",1,"x"])", 422, "invalid length 4, expected struct DunningLevel with 10 elements at line 1 column 13"},
        {R"(["","",1,"x",1,"none","0",false,"0",true,0])", 400, "trailing characters at line 1 column 42"},
    };
    expect_refusals(read_json_text<DunningLevel>, cases);
}

TEST(DunningLevelWriting, DecimalsAsStringsAndIntegersAsNumbers) {
    DunningLevel level;
    level.company_id = "default";
    level.id = "LT1";
    level.ordinal = -9;
    level.name = "T";
    // The largest signed 64-bit value must be written digit for digit, which a detour through
    // double would not manage.
    level.days_after_due = 9223372036854775807;
    level.cost_mode = CostMode::wik;
    level.fixed_amount = *Decimal::parse("15.00");
    level.include_interest = true;
    level.interest_rate = *Decimal::parse("0.05");
    level.active = false;
    EXPECT_EQ(to_json_text(to_json(level)),
              R"({"active":false,"company_id":"default","cost_mode":"wik","days_after_due":9223372036854775807,)"
              R"("fixed_amount":"15.00","id":"LT1","include_interest":true,"interest_rate":"0.05","name":"T",)"
              R"("ordinal":-9})");
}

TEST(DunningTextReading, FullObjectAndArrayReadAlike) {
    // The \n is a line break here and a JSON escape in the raw strings below, which reading turns
    // into the same character. Placeholders such as {number} are plain text to the reader.
    const DunningText expected{"c", 2, "*", "Herinnering {number}", "Beste {name},\n"};
    for (std::string_view body :
         {std::string_view(R"({"company_id":"c","level_ordinal":2,"segment":"*","subject":"Herinnering {number}",)"
                           R"("body":"Beste {name},\n"})"),
          std::string_view(R"(["c",2,"*","Herinnering {number}","Beste {name},\n"])")}) {
        SCOPED_TRACE(body);
        const auto text = read_json_text<DunningText>(body);
        ASSERT_TRUE(text.has_value()) << text.error().text;
        EXPECT_EQ(*text, expected);
    }
    // An absent company_id reads as an empty text; empty texts in segment, subject and body are
    // accepted too.
    const auto minimal = read_json_text<DunningText>(R"({"level_ordinal":1,"segment":"","subject":"","body":""})");
    ASSERT_TRUE(minimal.has_value()) << minimal.error().text;
    EXPECT_EQ(minimal->company_id, "");
}

TEST(DunningTextReading, Refusals) {
    // Both [] and ["c"] report length 1: company_id has a default, so the first position that
    // cannot be filled is level_ordinal, at index 1. The default covers absence only, as an
    // explicit null is refused.
    const Refusal cases[] = {
        {R"({"level_ordinal":1,"segment":"*","subject":"s"})", 422, "missing field `body` at line 1 column 47"},
        {"[]", 422, "invalid length 1, expected struct DunningText with 5 elements at line 1 column 2"},
        {R"(["c"])", 422, "invalid length 1, expected struct DunningText with 5 elements at line 1 column 5"},
        {R"(["default",1,"*","s"])", 422,
         "invalid length 4, expected struct DunningText with 5 elements at line 1 column 21"},
        {R"({"company_id":null})", 422, "company_id: invalid type: null, expected a string at line 1 column 18"},
    };
    expect_refusals(read_json_text<DunningText>, cases);
}

TEST(DunningTextWriting, MembersSorted) {
    EXPECT_EQ(to_json_text(to_json(DunningText{"default", 3, "particulier", "S", "B"})),
              R"({"body":"B","company_id":"default","level_ordinal":3,"segment":"particulier","subject":"S"})");
}

TEST(SendBodyReading, EveryMemberOptional) {
    // Null and absence both read as no value, also in arrays that stop early. Names match by exact
    // case, so "Level" is ignored as an unknown member and level stays unset.
    const struct {
        std::string_view body;
        SendBody expected;
    } cases[] = {
        {"{}", {}},
        {R"({"channel":null})", {}},
        {R"({"Level":2})", {}},
        {R"({"company_id":"c","channel":"fax","level":2})", {"c", "fax", 2}},
        {"[null]", {}},
        {R"(["c","post"])", {"c", "post", std::nullopt}},
        {R"([null,null,-1])", {std::nullopt, std::nullopt, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto body = read_json_text<SendBody>(c.body);
        ASSERT_TRUE(body.has_value()) << body.error().text;
        EXPECT_EQ(*body, c.expected);
    }
}

TEST(SendBodyReading, Refusals) {
    // An object may be empty but an array may not: [] fails at index 0, while [null] is accepted
    // above. A repeated member is refused at the end of its second name, column 25, even though
    // its first value was null.
    const Refusal cases[] = {
        {"[]", 422, "invalid length 0, expected struct SendBody with 3 elements at line 1 column 2"},
        {R"({"level":"2"})", 422, "level: invalid type: string \"2\", expected i64 at line 1 column 12"},
        {R"({"channel":null,"channel":"post"})", 422, "duplicate field `channel` at line 1 column 25"},
    };
    expect_refusals(read_json_text<SendBody>, cases);
}

}  // namespace
}  // namespace quorvane::records
