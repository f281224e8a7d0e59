/*
 * Checks the JSON form of recurring templates in both directions. Bodies in object form, or arrays
 * cut to a chosen length by array_of, go through read_json_text and are compared with a whole
 * record or with the refusal's status and message. The writing tests compare sorted text and then
 * read such text back. The array elements are shared by several tests, so changing one of them
 * alters the equality, length and round-trip checks together.
 */
#include "recurring/recurring_records.hpp"
#include "records/json_reader.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "records/json_writer.hpp"
#include "support/refusal_table.hpp"

namespace quorvane::records {
namespace {

using ::testing::StartsWith;

// Holds just the members without a default; lines is among them, and an empty list is enough to
// satisfy it.
constexpr std::string_view minimal_body =
    R"({"relation_id":"r","title":"T","start_date":"2024-03-05","next_run":"2024-04-05","lines":[]})";

// The sixteen members in array form.
const std::vector<std::string_view> elements = {
    R"("c")", R"("RT1")", R"("r")", R"("T")", R"("weekly")", R"("2024-03-05")", "null", R"("2024-3-12")",
    "false", "true", "14", R"("USD")", "true", R"("ref")", "null",
    R"([[1,"item","a","1",null,"10","standard"]])"};

// Gives the first n elements as a JSON array, and "[]" for 0. The elements are indexed unchecked,
// so n must not exceed 16.
std::string array_of(std::size_t n) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += ',';
        out += elements[i];
    }
    return out + "]";
}

// The record that both spellings of the line must give: the seven-element array inside the shared
// elements and the object in the comparison test. Members not set here keep their initial values.
InvoiceLine line_a() {
    InvoiceLine line;
    line.line_nr = 1;
    line.description = "a";
    line.quantity = "1";
    line.unit_price = "10";
    line.vat = VatTreatment::standard;
    return line;
}

TEST(RecurringTemplateReading, MinimalObjectTakesTheDefaults) {
    const auto tpl = read_json_text<RecurringTemplate>(minimal_body);
    ASSERT_TRUE(tpl.has_value()) << tpl.error().text;
    // The defaults are spelled out even where the struct may already start with them, so the test
    // pins the values the reader must give.
    RecurringTemplate expected;
    expected.relation_id = "r";
    expected.title = "T";
    expected.frequency = Frequency::monthly;
    expected.start_date = {2024, 3, 5};
    expected.next_run = {2024, 4, 5};
    expected.active = true;
    expected.auto_send = false;
    expected.payment_term_days = 30;
    expected.currency = "EUR";
    EXPECT_EQ(*tpl, expected);
}

TEST(RecurringTemplateReading, SixteenElementArrayReadsLikeTheObject) {
    const auto from_array = read_json_text<RecurringTemplate>(array_of(16));
    ASSERT_TRUE(from_array.has_value()) << from_array.error().text;
    // The line is an array in one body and an object in the other, and the object leaves out
    // line_type, which must then equal the "item" of the array.
    const auto from_object = read_json_text<RecurringTemplate>(
        R"({"company_id":"c","id":"RT1","relation_id":"r","title":"T","frequency":"weekly",)"
        R"("start_date":"2024-03-05","end_date":null,"next_run":"2024-3-12","active":false,"auto_send":true,)"
        R"("payment_term_days":14,"currency":"USD","prices_include_vat":true,"reference":"ref","notes":null,)"
        R"("lines":[{"line_nr":1,"description":"a","quantity":"1","unit_price":"10","vat":"standard"}]})");
    ASSERT_TRUE(from_object.has_value()) << from_object.error().text;
    EXPECT_EQ(*from_array, *from_object);
    // The month is given as a single digit, "2024-3-12", and reads as the same date as a padded
    // one.
    EXPECT_EQ(from_array->next_run, (Date{2024, 3, 12}));
    EXPECT_EQ(from_array->lines, std::vector<InvoiceLine>{line_a()});
    EXPECT_EQ(from_array->payment_term_days, 14);
}

// Reading checks the type and form of each member, not its sense: a blank relation, an end date
// before the start and a negative term all pass. An empty currency is kept and does not turn into
// EUR.
TEST(RecurringTemplateReading, ContentsPassTheRecordUnjudged) {
    const auto tpl = read_json_text<RecurringTemplate>(
        R"({"relation_id":" ","title":"","start_date":"2024-03-05","end_date":"2024-01-01","next_run":"2023-01-01",)"
        R"("payment_term_days":-5,"currency":"","lines":[]})");
    ASSERT_TRUE(tpl.has_value()) << tpl.error().text;
    EXPECT_EQ(tpl->payment_term_days, -5);
    EXPECT_EQ(tpl->currency, "");
    EXPECT_EQ(tpl->end_date, (Date{2024, 1, 1}));
}

TEST(RecurringTemplateReading, ArrayFormNamesTheFirstMissingRequiredPosition) {
    // The named number is the zero-based position of the first required element that is absent.
    // With 4 given, frequency at position 4 has a default, so start_date at 5 is named. With 8
    // given, positions 8 to 14 may all be absent, so the message jumps to lines at 15.
    const struct {
        std::size_t given;
        std::size_t named;
    } cases[] = {{0, 2}, {2, 2}, {3, 3}, {4, 5}, {5, 5}, {6, 7}, {7, 7}, {8, 15}, {15, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const auto tpl = read_json_text<RecurringTemplate>(array_of(c.given));
        ASSERT_FALSE(tpl.has_value());
        // The column is left out of the comparison because it changes with the number of elements.
        EXPECT_THAT(tpl.error().text, StartsWith(std::string(p422) + "invalid length " + std::to_string(c.named) +
                                                 ", expected struct RecurringTemplate with 16 elements at line 1"));
    }
}

TEST(RecurringTemplateReading, Refusals) {
    // A faulty value is reported as soon as it is read, even when required members are absent as
    // well, as with frequency null. The unknown key "lines_json" is skipped, so that body fails on
    // the first required member. A fault inside a line carries its path, and column 23 is the
    // closing brace of that line, not of the template.
    const struct {
        std::string_view body;
        int status;
        std::string_view text;
    } cases[] = {
        {R"({"relation_id":"000001","title":"T","start_date":"2024-03-05","lines":[]})", 422,
         "missing field `next_run` at line 1 column 73"},
        {R"({"relation_id":"r","start_date":"2024-03-05","lines":[]})", 422,
         "missing field `title` at line 1 column 56"},
        {R"({"title":"T","start_date":"2024-03-05","next_run":"2024-03-05"})", 422,
         "missing field `relation_id` at line 1 column 63"},
        {R"({"lines_json":[]})", 422, "missing field `relation_id` at line 1 column 17"},
        {R"({"frequency":null})", 400, "frequency: expected value at line 1 column 14"},
        {R"({"frequency":"Weekly"})", 422,
         "frequency: unknown variant `Weekly`, expected one of `weekly`, `monthly`, `quarterly`, `yearly` "
         "at line 1 column 21"},
        {R"({"currency":null})", 422, "currency: invalid type: null, expected a string at line 1 column 16"},
        {R"({"active":null})", 422, "active: invalid type: null, expected a boolean at line 1 column 14"},
        {R"({"payment_term_days":14.5})", 422,
         "payment_term_days: invalid type: floating point `14.5`, expected i64 at line 1 column 25"},
        {R"({"payment_term_days":"30"})", 422,
         "payment_term_days: invalid type: string \"30\", expected i64 at line 1 column 25"},
        {R"({"next_run":"2024-13-01"})", 422, "next_run: input is out of range at line 1 column 24"},
        {R"({"lines":[{"line_nr":1}]})", 422, "lines[0]: missing field `description` at line 1 column 23"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto tpl = read_json_text<RecurringTemplate>(c.body);
        ASSERT_FALSE(tpl.has_value());
        EXPECT_EQ(tpl.error().status(), c.status);
        // The status selects the prefix too; null for frequency is the one 400 in the table,
        // because an enumeration expects a value there, while null for currency or active is a
        // type fault with 422.
        EXPECT_EQ(tpl.error().text, std::string(c.status == 400 ? p400 : p422) + std::string(c.text));
    }
}

TEST(RecurringTemplateWriting, AllSixteenMembersSortedWithNulls) {
    // active, payment_term_days and the two flags are not set, so the expected text also pins what
    // a fresh RecurringTemplate holds: true, 30 and false for both.
    RecurringTemplate tpl;
    tpl.company_id = "default";
    tpl.id = "RT1";
    tpl.relation_id = "000001";
    tpl.title = "T";
    tpl.frequency = Frequency::monthly;
    tpl.start_date = {2024, 3, 5};
    tpl.next_run = {2024, 4, 5};
    tpl.currency = "EUR";
    tpl.lines = {line_a()};
    // Names are sorted at both levels, so catalog_item_id comes first inside the line although the
    // struct declares it last.
    EXPECT_EQ(to_json_text(to_json(tpl)),
              R"({"active":true,"auto_send":false,"company_id":"default","currency":"EUR","end_date":null,)"
              R"("frequency":"monthly","id":"RT1","lines":[{"catalog_item_id":null,"description":"a",)"
              R"("discount_pct":null,"line_nr":1,"line_type":"item","quantity":"1","unit":null,"unit_price":"10",)"
              R"("vat":"standard"}],"next_run":"2024-04-05","notes":null,"payment_term_days":30,)"
              R"("prices_include_vat":false,"reference":null,"relation_id":"000001","start_date":"2024-03-05",)"
              R"("title":"T"})");
}

TEST(RecurringTemplateWriting, WrittenTextReadsBackAsTheSameTemplate) {
    // The result is dereferenced unchecked; the sixteen-element test reads the same text and
    // reports a refusal properly.
    auto tpl = *read_json_text<RecurringTemplate>(array_of(16));
    // The shared elements give null for the end date and the notes, so both are filled here to
    // make the round trip cover values as well.
    tpl.end_date = Date{2025, 12, 31};
    tpl.notes = "n";
    tpl.frequency = Frequency::quarterly;
    const auto back = read_json_text<RecurringTemplate>(to_json_text(to_json(tpl)));
    ASSERT_TRUE(back.has_value()) << back.error().text;
    EXPECT_EQ(*back, tpl);
}

}  // namespace
}  // namespace quorvane::records
