// The JSON writer: compact text, sorted members, exact escapes and numbers,
// the record writer over a member table, and the member writers' value forms.
#include "records/json_writer.hpp"
#include "support/writer_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quorvane::records {
namespace {

struct EscapeCase {
    std::string text;
    std::string written;
};

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
    // JSON demands escapes only for quotes, backslashes and control bytes below 0x20, so the
    // slash, 0x7F and U+2028 pass through. The control-byte row gives its length, 3, because a
    // plain C string would end at the leading NUL. Literals are split before b, a hex digit that
    // would otherwise join the \x escape. In the last row only 0xC3 is replaced and the ( after it
    // survives.
    const std::vector<EscapeCase> cases{
        {"plain", R"("plain")"},
        {"Q\"\\", R"("Q\"\\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"/\x7f", "\"/\x7f\""},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},
        // Bytes that are not UTF-8 are written as U+FFFD, one per ill-formed part.
        {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
        {"\xE2\x82", "\"\xEF\xBF\xBD\""},
        {"\xC3\x28", "\"\xEF\xBF\xBD(\""},
    };
    for (const auto& c : cases) EXPECT_EQ(to_json_text(nlohmann::json(c.text)), c.written) << c.written;
}

TEST(JsonWriter, CompactAndSortedAtEveryLevel) {
    // nlohmann::json keeps object members ordered by key bytes, compared as unsigned. Z (0x5A)
    // therefore precedes a (0x61), a_b precedes ab because _ is 0x5F and b is 0x62, and the key
    // starting with 0xC3 comes last.
    nlohmann::json value = nlohmann::json::object();
    value["zeta"] = 1;
    value["Zeta"] = 2;
    value["alpha"] = nlohmann::json::array({nlohmann::json{{"b", nullptr}, {"a", true}}, false});
    value["\xC3\xA9"] = "high byte sorts last";
    value["a_b"] = nlohmann::json::object();
    value["ab"] = nlohmann::json::array();
    EXPECT_EQ(to_json_text(value),
              R"({"Zeta":2,"a_b":{},"ab":[],"alpha":[{"a":true,"b":null},false],"zeta":1,)"
              "\"\xC3\xA9\":\"high byte sorts last\"}");

    // ordered_json keeps insertion order, and the writer must follow it: line_nr stays ahead of
    // description, although sorting would swap them.
    nlohmann::ordered_json declared = nlohmann::ordered_json::object();
    declared["line_nr"] = 1;
    declared["description"] = "a";
    EXPECT_EQ(to_json_text(declared), R"({"line_nr":1,"description":"a"})");
}

TEST(JsonWriter, Numbers) {
    nlohmann::json value = nlohmann::json::object();
    json_field_i64(value, "max", INT64_MAX);
    json_field_i64(value, "min", INT64_MIN);
    json_field_i64(value, "neg", -5);
    json_field_i64(value, "zero", 0);
    // std::uint8_t is normally an unsigned char, so this guards against 255 being written as a
    // character instead of a number.
    json_field(value, "score", std::uint8_t{255});
    value["float"] = 2.5;
    value["whole_float"] = 1.0;
    EXPECT_EQ(to_json_text(value),
              R"({"float":2.5,"max":9223372036854775807,"min":-9223372036854775808,"neg":-5,"score":255,)"
              R"("whole_float":1.0,"zero":0})");
    // Non-negative values are stored as unsigned and negative ones as signed. is_number_integer is
    // true for both kinds, so the check on neg must also rule out unsigned.
    EXPECT_TRUE(value["max"].is_number_unsigned());
    EXPECT_TRUE(value["neg"].is_number_integer() && !value["neg"].is_number_unsigned());
}

// Builds coefficient / 10^scale, so 1234 with scale 1 and negative set is -123.4. Pass only parts
// that from_parts accepts, because its result is dereferenced at once.
Decimal decimal(Decimal::Coefficient coefficient, unsigned scale, bool negative = false) {
    return *Decimal::from_parts(coefficient, scale, negative);
}

TEST(JsonWriter, DecimalsAndDatesAreStrings) {
    struct Case {
        Decimal value;
        std::string written;
    };
    // The scale fixes the digits after the point, so trailing zeros stay: 50 at scale 2 gives
    // 0.50, while 5 at scale 1 gives 0.5. Small coefficients are padded, as 5 at scale 2 becomes
    // 0.05.
    const std::vector<Case> cases{
        {decimal(1050, 2), R"("10.50")"}, {decimal(5, 2), R"("0.05")"},         {decimal(0, 2), R"("0.00")"},
        {decimal(0, 0), R"("0")"},        {decimal(21, 0), R"("21")"},          {decimal(1234, 1, true), R"("-123.4")"},
        {decimal(5, 1), R"("0.5")"},      {decimal(50, 2), R"("0.50")"},
    };
    for (const auto& c : cases) {
        nlohmann::json object = nlohmann::json::object();
        json_field_decimal(object, "v", c.value);
        EXPECT_EQ(to_json_text(object), "{\"v\":" + c.written + "}");
    }
    nlohmann::json dates = nlohmann::json::object();
    json_field_date(dates, "d", Date{2024, 3, 5});
    json_field_opt_date(dates, "none", std::nullopt);
    // The year is padded to four digits, so 999 becomes 0999.
    json_field_opt_date(dates, "some", Date{999, 12, 31});
    EXPECT_EQ(to_json_text(dates), R"({"d":"2024-03-05","none":null,"some":"0999-12-31"})");
}

TEST(JsonWriter, MemberWriters) {
    nlohmann::json object = nlohmann::json::object();
    json_field_string(object, "name", "a/b");
    json_field_opt_string(object, "absent", std::nullopt);
    json_field_opt_string(object, "present", std::string("x"));
    json_field(object, "placeholder", std::string_view("p"));
    json_field_bool(object, "active", false);
    json_field_enum(object, "kind", DocKind::credit_note);
    // The written text need not match the enumerator's name: boolean comes out as bool.
    json_field_enum(object, "field", FieldKind::boolean);
    json_field_enum(object, "status", Status::coming_soon);
    json_field_reasons(object, "reasons", {"amount", "reference"});
    json_field_list(object, "lines", std::vector<int>{}, [](int n) { return nlohmann::json(n); });
    EXPECT_EQ(to_json_text(object),
              R"({"absent":null,"active":false,"field":"bool","kind":"credit_note","lines":[],"name":"a/b",)"
              R"("placeholder":"p","present":"x","reasons":["amount","reference"],"status":"coming_soon"})");
}

TEST(RecordWriter, EveryMemberByItsTypeSortedAtEveryLevel) {
    writer_fixture::Whole whole;
    whole.name = "n";
    whole.delta = -7;
    // This value is above the int64 range, so big has to stay unsigned all the way to the text.
    whole.big = UINT64_MAX;
    whole.amount = *Decimal::parse("-0.50");
    whole.day = Date{2024, 2, 29};
    whole.vat = VatTreatment::reverse;
    whole.main = {"m", std::nullopt};
    whole.parts = {{"b", 2}, {"a", std::nullopt}};
    // nlohmann turns a braced list into an object only when each element is a pair starting with a
    // string, so {true, nullptr} becomes an array.
    whole.extra = nlohmann::json{{"z", 1}, {"a", {true, nullptr}}};
    whole.open = true;
    // Absent optionals: null, or not written at all where the table says so;
    // lists keep their order, objects in them are sorted.
    EXPECT_EQ(to_json_text(to_json(whole)),
              R"({"amount":"-0.50","big":18446744073709551615,"day":"2024-02-29","delta":-7,)"
              R"("extra":{"a":[true,null],"z":1},"main":{"label":"m"},"name":"n","note":null,"open":true,)"
              R"("parts":[{"count":2,"label":"b"},{"label":"a"}],"until":null,"vat":"reverse"})");
}

TEST(RecordWriter, ListOfRecordsIsAnArrayInListOrder) {
    // A count of 0 is a present value and is written, whereas an empty count drops the member.
    const std::vector<writer_fixture::Part> parts{{"z", 0}, {"a", 1}};
    EXPECT_EQ(to_json_text(to_json(parts)), R"([{"count":0,"label":"z"},{"count":1,"label":"a"}])");
    EXPECT_EQ(to_json_text(to_json(std::vector<writer_fixture::Part>{})), "[]");
}

}  // namespace
}  // namespace quorvane::records
