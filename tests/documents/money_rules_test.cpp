#include "documents/money_rules.hpp"

#include <gtest/gtest.h>

namespace quorvane::documents {
namespace {

TEST(FormatMoney, WritesDocumentNotation) {
    struct Case {
        const char* amount;
        const char* text;
    };
    const Case cases[] = {
        {"0", "0,00"},           {"0.5", "0,50"},
        {"1000", "1.000,00"},    {"123456", "123.456,00"},
        {"1234567.891", "1.234.567,89"},
        {"-1234.567", "-1.234,57"}, {"-15", "-15,00"},
        // ties go to the even cent; above half-way rounds away from zero
        {"0.125", "0,12"},       {"0.135", "0,14"},
        {"2.665", "2,66"},       {"2.675", "2,68"},
        {"0.1251", "0,13"},      {"0.0049999", "0,00"},
        // rounding that adds a group, and zero without a sign
        {"999.995", "1.000,00"}, {"999.985", "999,98"},
        {"-0.004", "0,00"},      {"-0.005", "0,00"},
        {"-0.015", "-0,02"},
        // the widest whole part the decimal type holds
        {"79228162514264337593543950335", "79.228.162.514.264.337.593.543.950.335,00"},
    };
    for (const auto& c : cases) {
        auto amount = Decimal::parse(c.amount);
        ASSERT_TRUE(amount) << c.amount;
        EXPECT_EQ(format_money(*amount), c.text) << c.amount;
    }
}

}  // namespace
}  // namespace quorvane::documents
