/*
 * Checks a decimal number made of a coefficient of at most 96 bits, a scale of 0 to 28 places and
 * a sign. The scale is part of what is tested: results are mostly compared as text, so 2.1 and
 * 2.10 differ there although they compare equal as values. Operands are parsed from text and
 * results turned back into text, with errors as text too, so one table can hold values and
 * failures. Each operation has its own rule for the scale of its result and for what happens when
 * the coefficient grows too large. The last tests chain the operations into amounts and check the
 * limit on their size.
 */
#include "common/decimal.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

constexpr const char* max_integer = "79228162514264337593543950335";  // 2^96 - 1

// A text that does not parse is recorded as a failure and replaced by zero, so the rest of the
// table still runs. A fatal assertion could not be used here, since those need a function that
// returns void.
Decimal dec(std::string_view text) {
    auto value = Decimal::parse(text);
    EXPECT_TRUE(value.has_value()) << "does not parse: " << text;
    return value.value_or(Decimal::zero());
}

// The text of a result, or the name of its error, so tables can hold both.
std::string outcome(const std::expected<Decimal, DecimalError>& result) {
    if (!result) return std::string("error: ") + std::string(decimal_error_message(result.error()));
    return result->to_string();
}

// Must stay equal to what outcome builds from the message of DecimalError::overflow, or every
// overflow row below fails.
const std::string overflow = "error: decimal out of range";

struct TextCase {
    std::string input;
    std::string written;
};

// An exponent moves the scale: "1.50e1" is 150 with scale 2, then 1, written "15.0". The scale
// cannot go below 0, so in "1e3" the coefficient grows to 1000 instead. A zero has nothing to
// grow, so "0e999" is accepted. Underscores are skipped once a digit has come before them in the
// whole part.
TEST(DecimalParse, AcceptedTextsAreWrittenWithTheirOwnScale) {
    const std::vector<TextCase> cases = {
        {"2.5", "2.5"},
        {"+2.50", "2.50"},
        {"15.00", "15.00"},
        {"012.50", "12.50"},
        {"-0.05", "-0.05"},
        {"0.00", "0.00"},
        {"-0.00", "0.00"},  // a zero never keeps its sign
        {".5", "0.5"},
        {"5.", "5"},
        {"+.5", "0.5"},
        {"1_000", "1000"},
        {"1_000.50", "1000.50"},
        {"2_0", "20"},
        {"1__0", "10"},
        {"1_.5", "1.5"},
        {"1e3", "1000"},
        {"1e2", "100"},
        {"2e0", "2"},
        {"2.5E-1", "0.25"},
        {"1.5e+1", "15"},
        {"1.50e1", "15.0"},
        {"-1234e-1", "-123.4"},
        {"0e999", "0"},
        {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
        {max_integer, max_integer},
        {"7.9228162514264337593543950335", "7.9228162514264337593543950335"},
        {"000000000000000000000000000000000001", "1"},
    };
    for (const auto& c : cases) {
        auto value = Decimal::parse(c.input);
        ASSERT_TRUE(value.has_value()) << c.input;
        EXPECT_EQ(value->to_string(), c.written) << c.input;
    }
}

// Texts beyond the range give invalid_text and not overflow, which is left to arithmetic and
// from_parts. "79228162514264337593543950335.0" is refused although its value fits, because its
// own scale of 1 would need ten times the largest coefficient. The last exponent must be refused
// without overflowing the number it is read into.
TEST(DecimalParse, RefusesTextsThatAreNoExactDecimal) {
    const std::vector<std::string> refused = {
        "", " 2.5", "2.5 ", "2 5", "2,5", "1,5", "1,000.00", ".", "+", "-", "+-1", "--1",
        "e5", "1e", "1e+", "1.5e", "1e_5", "1.2.3", "_1", "1._5", "abc", "0x10", "€5", "NaN", "inf",
        // more places than 28, or a coefficient beyond 96 bits: refused, not rounded
        "0.00000000000000000000000000001", "1e-29", "79228162514264337593543950336",
        "79228162514264337593543950335.0", "8e28", "1e29", "1e1000000000000",
    };
    for (const auto& text : refused) {
        auto value = Decimal::parse(text);
        ASSERT_FALSE(value.has_value()) << '"' << text << "\" read as " << value->to_string();
        EXPECT_EQ(value.error(), DecimalError::invalid_text) << text;
    }
}

// Zeros are filled in when the coefficient has fewer digits than the scale: 5 with scale 2 is
// "0.05". A zero built as negative loses its sign.
TEST(DecimalWrite, CoefficientAndScaleGiveTheText) {
    struct Case {
        Decimal::Coefficient coefficient;
        unsigned scale;
        bool negative;
        std::string written;
    };
    const std::vector<Case> cases = {
        {1050, 2, false, "10.50"}, {5, 2, false, "0.05"},  {0, 2, false, "0.00"},
        {0, 0, false, "0"},        {21, 0, false, "21"},   {1234, 1, true, "-123.4"},
        {5, 1, false, "0.5"},      {50, 2, false, "0.50"}, {0, 2, true, "0.00"},
        {Decimal::max_coefficient, 28, true, "-7.9228162514264337593543950335"},  // the longest text, 31 characters
    };
    for (const auto& c : cases) {
        auto value = Decimal::from_parts(c.coefficient, c.scale, c.negative);
        ASSERT_TRUE(value.has_value()) << c.written;
        EXPECT_EQ(value->to_string(), c.written);
    }
}

TEST(DecimalWrite, FromPartsRefusesValuesBeyondTheType) {
    EXPECT_EQ(Decimal::from_parts(1, 29, false).error(), DecimalError::overflow);
    // This passes exactly 2^96, so Coefficient must be wider than 96 bits; if the sum wrapped to
    // 0, it would be accepted.
    EXPECT_EQ(Decimal::from_parts(Decimal::max_coefficient + 1, 0, false).error(), DecimalError::overflow);
}

TEST(DecimalWrite, FromIntegerCoversTheWholeInt64Range) {
    // The magnitude of the smallest int64 does not fit in an int64, so it cannot be found by
    // negating the value in its own type.
    EXPECT_EQ(Decimal::from_integer(std::numeric_limits<std::int64_t>::min()).to_string(), "-9223372036854775808");
    EXPECT_EQ(Decimal::from_integer(std::numeric_limits<std::int64_t>::max()).to_string(), "9223372036854775807");
    EXPECT_EQ(Decimal::from_integer(0).to_string(), "0");
    EXPECT_EQ(Decimal::from_integer(-42).scale(), 0u);
}

struct BinaryCase {
    std::string left;
    std::string right;
    std::string result;
};

// A zero operand gives the other one back with its own scale: "2.1" plus "0.00" is "2.1", not
// "2.10". Between two zeros the larger scale is kept. Two operands that cancel are no such case,
// so "-1.5" plus "1.5" is "0.0".
TEST(DecimalAdd, SumsKeepTheLargerScaleAndZeroOperandsYieldTheOther) {
    const std::vector<BinaryCase> cases = {
        {"0.00", "2.1", "2.1"},
        {"2.1", "0.00", "2.1"},
        {"0", "121.00", "121.00"},
        {"0.00", "0", "0.00"},
        {"0", "0.000", "0.000"},
        {"1.1", "2.20", "3.30"},
        {"50.00", "25", "75.00"},
        {"-1.5", "1.5", "0.0"},
        {"-1.5", "-1.25", "-2.75"},
        {"2", "-2.5", "-0.5"},
        {max_integer, "1", overflow},
        {max_integer, "0.5", overflow},
        {"-" + std::string(max_integer), "-1", overflow},
        {max_integer, "-" + std::string(max_integer), "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(dec(c.left).add(dec(c.right))), c.result) << c.left << " + " << c.right;
}

TEST(DecimalSub, DifferencesFollowTheSumRules) {
    // In the row on the aligned operand, the left side at scale 1 has the coefficient
    // 79228162514264337593543950340, five above the largest allowed. The difference is 5 at scale
    // 1, so the limit may be applied only to the result.
    const std::vector<BinaryCase> cases = {
        {"121.00", "121.00", "0.00"},
        {"121.00", "75.00", "46.00"},
        {"121.00", "0", "121.00"},
        {"0", "2.50", "-2.50"},
        {"5", "7.5", "-2.5"},
        {"-1.5", "1.5", "-3.0"},
        {"10", "8.26", "1.74"},
        // The aligned operand needs more than 96 bits; the difference does not.
        {"7922816251426433759354395034", "7922816251426433759354395033.5", "0.5"},
        {"-" + std::string(max_integer), "1", overflow},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(dec(c.left).sub(dec(c.right))), c.result) << c.left << " - " << c.right;
}

// A sum or difference that needs more than 96 bits at the larger scale gives up
// places, rounded half-even from the exact value, until it fits; only one that
// does not fit at scale 0 overflows.
TEST(DecimalAdd, SumsBeyondTheCoefficientRoundToTheLargestScaleThatFits) {
    struct Case {
        std::string left;
        char op;
        std::string right;
        std::string result;
    };
    const std::string minus_max = "-" + std::string(max_integer);
    // At scale 28 the sum of 7.9228162514264337593543950335 and the smallest step has the
    // coefficient 2^96, one too many. Scale 27 leaves ...5033.6, which rounds to ...5034. 100 plus
    // 0.99... would need 31 digits; 29 fit, so two places go and the result has 26.
    const std::vector<Case> cases = {
        // At the edge of the coefficient, scale 0 is the last resort.
        {max_integer, '+', "0.4", max_integer},
        {max_integer, '+', "0.5", overflow},  // the tie goes up to 2^96
        {"79228162514264337593543950334", '+', "0.5", "79228162514264337593543950334"},
        {"79228162514264337593543950334", '+', "0.51", max_integer},
        {max_integer, '-', "0.0000000000000000000000000001", max_integer},
        {minus_max, '+', "0.5", "-79228162514264337593543950334"},
        {minus_max, '-', "0.5", overflow},
        // At scale 28.
        {"7.9228162514264337593543950335", '+', "0.0000000000000000000000000001", "7.922816251426433759354395034"},
        {"5.0000000000000000000000000001", '+', "5.0000000000000000000000000001", "10.000000000000000000000000000"},
        {"5.0000000000000000000000000005", '+', "5", "10.000000000000000000000000000"},  // tie to the even 0
        {"5.0000000000000000000000000015", '+', "5", "10.000000000000000000000000002"},  // tie to the even 2
        // Mixed scales: the sub-cent payment left open beside a second invoice.
        {"100.00", '+', "0.9999999999999999999999999999", "101.00000000000000000000000000"},
        {"0.9999999999999999999999999999", '+', "100.00", "101.00000000000000000000000000"},
        {"1000000000000000", '+', "0.0000000000000000000000000001", "1000000000000000.0000000000000"},
        // Signs.
        {"-100.00", '+', "-0.9999999999999999999999999999", "-101.00000000000000000000000000"},
        {"-100.00", '-', "0.9999999999999999999999999999", "-101.00000000000000000000000000"},
        {"100.00", '-', "-0.9999999999999999999999999999", "101.00000000000000000000000000"},
        // Cancellation: the result is rounded, not the operands.
        {"-0.9999999999999999999999999999", '+', "100.00", "99.00000000000000000000000000"},
        {"100.00", '-', "0.9999999999999999999999999999", "99.00000000000000000000000000"},
        {"7.9228162514264337593543950335", '-', "7.9228162514264337593543950335", "0.0000000000000000000000000000"},
        // Results that fit are unchanged, digit for digit.
        {"1.00", '-', "0.0000000000000000000000000001", "0.9999999999999999999999999999"},
        {"0.9999999999999999999999999999", '+', "0.9999999999999999999999999999", "1.9999999999999999999999999998"},
        {"3.9614081257132168796771975167", '+', "3.9614081257132168796771975168", "7.9228162514264337593543950335"},
    };
    for (const auto& c : cases) {
        // Both signs of the operator run through one table, since a difference must round just as
        // the sum with the negated operand does.
        const auto result = c.op == '+' ? dec(c.left).add(dec(c.right)) : dec(c.left).sub(dec(c.right));
        EXPECT_EQ(outcome(result), c.result) << c.left << ' ' << c.op << ' ' << c.right;
    }
}

// The scales add up even when the last digits are zeros: 2000 at scale 2 times 9 at scale 1 is
// 18000 at scale 3, "18.000". A zero factor drops them all and gives "0". Above 28 places the
// product is rounded once: 1.5 and 2.5 units of the last place both become 2. Unlike a sum, a
// product whose coefficient is too large is not shortened to fit.
TEST(DecimalMul, ProductsAddScalesAndAZeroFactorGivesPlainZero) {
    const std::vector<BinaryCase> cases = {
        {"10", "0", "0"},
        {"20.00", "0", "0"},
        {"0.000", "5.5", "0"},
        {"2", "10.00", "20.00"},
        {"20.00", "0.9", "18.000"},
        {"1.5", "1.5", "2.25"},
        {"-1.5", "2", "-3.0"},
        {"-1.5", "-2", "3.0"},
        {"10", "100", "1000"},
        // More than 28 places: rounded half-even to 28.
        {"0.00000000000001", "0.000000000000015", "0.0000000000000000000000000002"},
        {"0.00000000000001", "0.000000000000025", "0.0000000000000000000000000002"},
        {"0.0000000000000000000000000001", max_integer, "7.9228162514264337593543950335"},
        {"7.9228162514264337593543950335", "1.0000000000000000000000000000", "7.9228162514264337593543950335"},
        // 2^32 * (2^64 - 1) still fits; 2^32 * 2^64 does not.
        {"4294967296", "18446744073709551615", "79228162514264337589248983040"},
        {"4294967296", "18446744073709551616", overflow},
        {max_integer, "2", overflow},
        {max_integer, "0.1", "7922816251426433759354395033.5"},
        // The scale is never given up to make room: 10 * max at scale 1 overflows.
        {max_integer, "1.0", overflow},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(dec(c.left).mul(dec(c.right))), c.result) << c.left << " * " << c.right;
}

// An exact quotient has the dividend's scale less the divisor's, but not below 0: "1.00" by "0.5"
// gives one place, "2.0". It gets more places only where needed, so "10.50" by 100 is "0.105". A
// quotient that does not end is rounded to as many places as fit: a third gets 28, but 1000/121
// gets 27, because 8.26... with 28 places would pass the largest coefficient.
TEST(DecimalDiv, ExactQuotientsKeepTheScaleDifferenceOthersUseFullPrecision) {
    // In the row with 7 the quotient is ...5033.571. At one place it rounds to ...5033.6, whose
    // coefficient is 2^96, so the result is rounded again from the exact quotient to no places,
    // ...5034.
    const std::vector<BinaryCase> cases = {
        {"1210.00", "121", "10.00"},
        {"2420.0", "121", "20.0"},
        {"12100", "121", "100"},
        {"1.00", "0.5", "2.0"},
        {"1", "0.5", "2"},
        {"10", "4", "2.5"},
        {"210", "100", "2.1"},
        {"90", "100", "0.9"},
        {"10.50", "100", "0.105"},
        {"52.50", "100", "0.525"},
        {"0.07", "100", "0.0007"},
        {"1", "8", "0.125"},
        {"3", "0.16", "18.75"},
        {"79228162514264337593543950335", "100", "792281625142643375935439503.35"},
        {"79228162514264337593543950335", "1000000", "79228162514264337593543.950335"},
        {"-10", "4", "-2.5"},
        {"10", "-4", "-2.5"},
        {"-10", "-4", "2.5"},
        {"0", "3.00", "0"},
        {"0.00", "7", "0"},
        {"1", "3", "0.3333333333333333333333333333"},
        {"2", "3", "0.6666666666666666666666666667"},
        {"1000", "121", "8.264462809917355371900826446"},
        {"5", "0.0000000000000000000000000001", "50000000000000000000000000000"},
        // Rounding the last place up would overflow: one place fewer.
        {"55459713759985036315480765235", "7", "7922816251426433759354395034"},
        {"8", "0.0000000000000000000000000001", overflow},
        {max_integer, "0.5", overflow},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(dec(c.left).div(dec(c.right))), c.result) << c.left << " / " << c.right;
}

// The divisor is checked before the shortcut for a zero dividend, so 0 divided by 0.00 is an error
// and not 0.
TEST(DecimalDiv, ByZeroIsAnErrorValue) {
    EXPECT_EQ(dec("1").div(dec("0")).error(), DecimalError::division_by_zero);
    EXPECT_EQ(dec("0").div(dec("0.00")).error(), DecimalError::division_by_zero);
}

// The places are an upper limit for round_dp and the exact scale for rescale.
struct RoundCase {
    std::string input;
    unsigned places;
    std::string result;
};

// A tie is one only when nothing at all follows the 5: "0.125" goes to the even 0.12, while
// "0.1250000000000000000000000001" goes up to 0.13. Shorter scales are not filled up, so "20"
// stays "20" and the rounding cannot fail.
TEST(DecimalRound, HalfEvenOnlyShortensLongerScales) {
    const std::vector<RoundCase> cases = {
        {"0.125", 2, "0.12"},
        {"0.135", 2, "0.14"},
        {"-0.125", 2, "-0.12"},
        {"1.999", 2, "2.00"},
        {"0.105", 2, "0.10"},
        {"0.315", 2, "0.32"},
        {"20.9979", 2, "21.00"},
        {"0.1250000000000000000000000001", 2, "0.13"},
        {"0.005", 2, "0.00"},
        {"-0.001", 2, "0.00"},  // no negative zero
        {"20", 2, "20"},
        {"2.1", 2, "2.1"},
        {"2.10", 2, "2.10"},
        {"2.5", 0, "2"},
        {"3.5", 0, "4"},
        {"-2.5", 0, "-2"},
    };
    for (const auto& c : cases) EXPECT_EQ(dec(c.input).round_dp(c.places).to_string(), c.result) << c.input;
}

// Rescale fills up with zeros as well as rounding, and the filling can fail: the largest
// coefficient with one place more would need ten times its size. That is why it returns an error
// value where round_dp returns a plain decimal.
TEST(DecimalRound, RescaleGivesExactlyTheScale) {
    const std::vector<RoundCase> cases = {
        {"2.1", 2, "2.10"},
        {"20", 2, "20.00"},
        {"1.005", 2, "1.00"},
        {"1.015", 2, "1.02"},
        {"-1.5", 1, "-1.5"},
        {max_integer, 1, overflow},
        {"1", 29, overflow},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(dec(c.input).rescale(c.places)), c.result) << c.input;
}

TEST(DecimalCompare, ComparesValuesNotTexts) {
    struct Case {
        std::string left;
        std::string right;
        std::strong_ordering order;
    };
    // The last row has the same coefficient on both sides and differs only in scale, so comparing
    // coefficients without the scales would call them equal.
    const std::vector<Case> cases = {
        {"2.1", "2.10", std::strong_ordering::equal},
        {"-0.00", "0", std::strong_ordering::equal},
        {"-1", "0.5", std::strong_ordering::less},
        {"-2.5", "-2.49", std::strong_ordering::less},
        {"0", "-0.01", std::strong_ordering::greater},
        {"1.10", "1.09999", std::strong_ordering::greater},
        {max_integer, "7.9228162514264337593543950335", std::strong_ordering::greater},
    };
    for (const auto& c : cases) EXPECT_EQ(dec(c.left) <=> dec(c.right), c.order) << c.left << " <=> " << c.right;
    EXPECT_TRUE(dec("2.1") == dec("2.100"));
    EXPECT_FALSE(dec("-0.00").is_negative());
    EXPECT_TRUE(dec("-0.01").is_negative());
    EXPECT_TRUE(dec("0.000").is_zero());
}

// The steps of a line amount, chained as the invoicing code chains them.
TEST(DecimalChains, LineAmountSteps) {
    // The net amount is rounded before the rate is applied and the tax once more at the end. For
    // 0.50 at 21 the product is 10.50, a hundredth of it 0.105, and half-even gives 0.10; for 1.50
    // it is 0.315, which gives 0.32. Since round_dp adds no zeros, a net of "10" gives "2.1".
    const auto vat_excluding = [](std::string_view net, std::string_view rate) {
        auto product = dec(net).round_dp(2).mul(dec(rate)).value();
        return product.div(dec("100")).value().round_dp(2).to_string();
    };
    EXPECT_EQ(vat_excluding("10", "21"), "2.1");
    EXPECT_EQ(vat_excluding("20.00", "21"), "4.20");
    EXPECT_EQ(vat_excluding("0.50", "21"), "0.10");
    EXPECT_EQ(vat_excluding("1.50", "21"), "0.32");
    EXPECT_EQ(vat_excluding("0.07", "21"), "0.01");
    EXPECT_EQ(vat_excluding("99.99", "21"), "21.00");
    EXPECT_EQ(vat_excluding("0.50", "9"), "0.04");

    // Multiplying by 100 first leaves the division as the only inexact step before rounding: 10
    // becomes 1000, and 1000/121 is 8.264..., so 8.26. Exact results keep the places of the input,
    // which is why 12.10 gives "10.00", 12.1 gives "10.0" and 121 gives "100".
    const auto net_including = [](std::string_view amount, std::string_view divisor) {
        auto hundredfold = dec(amount).mul(dec("100")).value();
        return hundredfold.div(dec(divisor)).value().round_dp(2).to_string();
    };
    EXPECT_EQ(net_including("10", "121"), "8.26");
    EXPECT_EQ(net_including("12.10", "121"), "10.00");
    EXPECT_EQ(net_including("10.90", "109"), "10.00");
    EXPECT_EQ(net_including("121", "121"), "100");
    EXPECT_EQ(net_including("12.1", "121"), "10.0");

    // The result is left unrounded. A discount of 10 gives the factor 0.9 and "18.000"; one of 100
    // gives a zero factor and so the plain "0", without places. A discount above 100 is not
    // stopped here: 150 gives -0.5 and a negative amount.
    const auto discounted = [](std::string_view amount, std::string_view discount) {
        auto factor = dec("100").sub(dec(discount)).value().div(dec("100")).value();
        return outcome(dec(amount).mul(factor));
    };
    EXPECT_EQ(discounted("20.00", "10"), "18.000");
    EXPECT_EQ(discounted("20.00", "100"), "0");
    EXPECT_EQ(discounted("20.00", "150"), "-10.000");
}

// The limit itself is excluded for both signs, and the value is not rounded first:
// 999999999999999.9999999999 in the negative is still below it, while 1000000000000000 is not,
// whatever its scale or the way it was written.
TEST(AmountLimit, MagnitudesBelowTenToTheFifteenthOnly) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"999999999999999.99", true}, {"-999999999999999.9999999999", true}, {"0", true},
        {"1000000000000000", false},  {"-1000000000000000.00", false},       {"1e15", false},
        {max_integer, false},
    };
    for (const auto& [text, below] : cases) EXPECT_EQ(below_amount_limit(dec(text)), below) << text;
}

}  // namespace
}  // namespace quorvane
