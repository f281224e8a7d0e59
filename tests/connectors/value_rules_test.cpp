// The value rules every connector reads provider JSON with: numbers, dates, VAT
// bands, amounts and invoice numbers, as tables of inputs and results.
#include "connectors/value_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane::connectors {
namespace {

using nlohmann::json;
using records::VatTreatment;

// Feeds literal provider values to the pure conversion helpers and compares the results, mostly
// through tables placed around the points where an outcome changes. The helpers differ in what
// they do with unusable input: some return no value, others a default such as quantity 1, today's
// date or a VAT band. The tables fix that choice for each of them, so a case that moves from one
// to the other changes what gets booked.
TEST(VatTreatmentForRate, RoundsHalfAwayFromZeroIntoTheBands) {
    // The rate is rounded first and then placed in a band. So 3.5 becomes 4 and is reduced, while
    // 3 is standard; 0.4 becomes 0 and is zero, while 0.5 becomes 1 and is standard. NaN counts as
    // zero, infinity as standard.
    const struct {
        double rate;
        VatTreatment expected;
    } cases[] = {
        {21, VatTreatment::standard},   {20.6, VatTreatment::standard}, {9, VatTreatment::reduced},
        {8.5, VatTreatment::reduced},   {3.5, VatTreatment::reduced},   {0, VatTreatment::zero},
        {0.4, VatTreatment::zero},      {0.5, VatTreatment::standard},  {14.5, VatTreatment::standard},
        {3, VatTreatment::standard},    {17.5, VatTreatment::standard}, {26, VatTreatment::standard},
        {-6, VatTreatment::standard},   {std::nan(""), VatTreatment::zero},
        {std::numeric_limits<double>::infinity(), VatTreatment::standard},
    };
    for (const auto& c : cases) EXPECT_EQ(vat_treatment_for_rate(c.rate), c.expected) << c.rate;
}

TEST(TwoDecimals, RoundsTheExactBinaryValueWithTiesToEven) {
    // 0.125 and 0.375 are exact in binary, so they are true ties and go to the even digit: 0.12
    // and 0.38. 2.675 is stored slightly below its written value, so it is no tie and gives 2.67.
    const struct {
        double value;
        const char* text;
    } cases[] = {{12.5, "12.50"}, {8.264462809917355, "8.26"}, {0.125, "0.12"}, {0.375, "0.38"},
                 {2.675, "2.67"}, {9.999, "10.00"},            {0, "0.00"},     {1e20, "100000000000000000000.00"}};
    for (const auto& c : cases) EXPECT_EQ(two_decimals(c.value), c.text) << c.value;
}

TEST(QuantityText, KeepsSignAndFractionAndDefaultsToOne) {
    // Only a JSON number counts: the text "3" gives the default 1, while a numeric 0 is kept as 0.
    const struct {
        const char* line;
        const char* text;
    } cases[] = {{R"({"quantity":3})", "3"},    {R"({"quantity":-2})", "-2"},  {R"({"quantity":2.5})", "2.5"},
                 {R"({"quantity":0})", "0"},    {R"({"quantity":"3"})", "1"},  {R"({})", "1"},
                 {R"({"quantity":null})", "1"}, {R"([1,2])", "1"}};
    for (const auto& c : cases) EXPECT_EQ(quantity_text(json::parse(c.line)), c.text) << c.line;
}

TEST(MemberI64, TakesOnlyIntegersThatFit) {
    EXPECT_EQ(member_i64(json::parse(R"({"id":17})"), "id"), 17);
    EXPECT_EQ(member_i64(json::parse(R"({"id":9223372036854775807})"), "id"), 9223372036854775807);
    // 17.0 and 1e3 are whole in value, but the JSON parser stores them as floating point, so they
    // are refused. The long number is one above the largest signed 64-bit value.
    for (const char* text : {R"({"id":17.0})", R"({"id":1e3})", R"({"id":"17"})", R"({"id":9223372036854775808})",
                             R"({})", R"([17])"})
        EXPECT_EQ(member_i64(json::parse(text), "id"), std::nullopt) << text;
}

TEST(LeadingDate, ReadsTheFirstTenBytesOnly) {
    // The offset is ignored: this moment is already 6 March in UTC, yet the written date counts.
    EXPECT_EQ(leading_date("2024-03-05T23:30:00-05:00"), (Date{2024, 3, 5}));
    EXPECT_EQ(leading_date("2024-05-01"), (Date{2024, 5, 1}));
    // 30 February has the right form but does not exist. In the case with bytes c3 a9 the ten-byte
    // cut falls inside a UTF-8 character.
    for (const char* text : {"05/03/2024", "", "2024-02-30T00:00:00", "2024-3-5", "2024-03-0\xc3\xa9", "2024-03"})
        EXPECT_EQ(leading_date(text), std::nullopt) << text;
    EXPECT_EQ(order_date("nonsense"), today_local());
}

TEST(ParseDoubleText, FollowsTheNumberGrammarWithNothingAround) {
    EXPECT_EQ(parse_double_text("21.00"), 21.0);
    EXPECT_EQ(parse_double_text("+2.5e1"), 25.0);
    EXPECT_EQ(parse_double_text("-.5"), -0.5);
    // Infinity and NaN are accepted as numbers, so a caller can receive a value that is not
    // finite.
    EXPECT_TRUE(std::isinf(*parse_double_text("infinity")));
    EXPECT_TRUE(std::isnan(*parse_double_text("nan")));
    // strtod would skip the leading blank and read 0x10 and nan(1); the stricter grammar here
    // refuses them.
    for (const char* text : {"", " 1", "1 ", "0x10", "nan(1)", "1,5", "abc", "+-1"})
        EXPECT_EQ(parse_double_text(text), std::nullopt) << text;
}

TEST(MarkPaidEnabled, OnlyTheBooleanTrueOrTheExactText) {
    EXPECT_TRUE(mark_paid_enabled(json::parse(R"({"mark_paid":true})")));
    EXPECT_TRUE(mark_paid_enabled(json::parse(R"({"mark_paid":"true"})")));
    for (const char* text : {R"({"mark_paid":"TRUE"})", R"({"mark_paid":1})", R"({})", R"(null)"})
        EXPECT_FALSE(mark_paid_enabled(json::parse(text))) << text;
}

TEST(PaymentInvoiceNumber, MetadataFirstThenTheDescriptionWithoutItsWord) {
    // Metadata wins unless it is blank or not a string. The leading word is removed only when
    // written with a capital, so "factuur 2024-0001" stays whole.
    const struct {
        const char* payment;
        std::optional<std::string> number;
    } cases[] = {
        {R"({"metadata":{"invoice_number":" 2024-0007 "},"description":"Factuur 9"})", "2024-0007"},
        {R"({"metadata":{"invoice_number":"  "},"description":" Factuur 2024-0007 "})", "2024-0007"},
        {R"({"description":"Invoice 2024-0008"})", "2024-0008"},
        {R"({"description":"factuur 2024-0001"})", "factuur 2024-0001"},
        {R"({"description":"Factuur "})", "Factuur"},  // trimmed first, so no word to strip
        {R"({"description":"  "})", std::nullopt},
        {R"({"metadata":{"invoice_number":7}})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(payment_invoice_number(json::parse(c.payment)), c.number) << c.payment;
}

TEST(MinorUnits, UseTheCurrencysDigits) {
    // The number of digits depends on the currency, whose code may be in either case: two for EUR,
    // none for JPY, three for KWD. Small amounts are padded, so 7 cents becomes 0.07.
    EXPECT_EQ(minor_units_text(1999, minor_digits("eur")), "19.99");
    EXPECT_EQ(minor_units_text(7, minor_digits("EUR")), "0.07");
    EXPECT_EQ(minor_units_text(100, minor_digits("usd")), "1.00");
    EXPECT_EQ(minor_units_text(1250, minor_digits("jpy")), "1250");
    EXPECT_EQ(minor_units_text(1250, minor_digits("KWD")), "1.250");
}

}  // namespace
}  // namespace quorvane::connectors
