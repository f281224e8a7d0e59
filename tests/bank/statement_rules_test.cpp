// The synthetic bank reference and the hash behind it.
#include "bank/statement_rules.hpp"

#include <gtest/gtest.h>

namespace quorvane::bank {
namespace {

// The arguments are 1, 8 and 9 bytes long, around the eight-byte word that SipHash reads at a
// time.
TEST(SipHash13, KnownValues) {
    EXPECT_EQ(siphash13_zero_key("a"), 0x407448d2b89b1813ULL);
    EXPECT_EQ(siphash13_zero_key("abcdefgh"), 0x3f7b849c0b8e35eaULL);
    EXPECT_EQ(siphash13_zero_key("abcdefghi"), 0xf89b34a3d11eb6e5ULL);
}

TEST(SyntheticBankRef, TwentyCharactersFromTheExactAmountText) {
    const auto ref =
        synthetic_bank_ref("NL91ABNA0417164300", Date{2024, 3, 15}, *Decimal::parse("1250.00"), "Invoice 2024-001");
    EXPECT_EQ(ref, "syn-1c2d7345ac2ffcfc");
    // 12.5 and 12.50 are equal as numbers but must give different references, because the trailing
    // zero is part of the hashed amount text.
    EXPECT_NE(synthetic_bank_ref("", Date{2024, 3, 15}, *Decimal::parse("12.5"), ""),
              synthetic_bank_ref("", Date{2024, 3, 15}, *Decimal::parse("12.50"), ""));
    for (const char* amount : {"0", "1", "-3.1", "99999.999"}) {
        const auto other = synthetic_bank_ref("", Date{2000, 1, 1}, *Decimal::parse(amount), "");
        // Four characters of "syn-" and sixteen hex digits for 64 bits; a small hash must keep its
        // leading zeros.
        EXPECT_EQ(other.size(), 20u);
        EXPECT_TRUE(other.starts_with("syn-"));
    }
}

}  // namespace
}  // namespace quorvane::bank
