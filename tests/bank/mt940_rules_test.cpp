// The MT940 reader: fields, tag-61 positions, tag-86 keys, and the statement-wide rules.
#include "bank/mt940_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::bank {
namespace {

struct LineCase {
    std::string content;
    std::optional<std::string> booked_on;  // none: the field is left out
    std::string amount;
};

TEST(Mt940StatementLine, DatesMarksAndAmounts) {
    const std::vector<LineCase> cases = {
        {"2403150315C1250,00NTRFNONREF", "2024-03-15", "1250.00"},
        {"240315D12,5NMSCNONREF", "2024-03-15", "-12.5"},
        {"240315RC10,00NTRF", "2024-03-15", "-10.00"},
        {"240315RD10,00NTRF", "2024-03-15", "10.00"},
        {"240315CR1250,00NTRF", "2024-03-15", "1250.00"},  // funds code passed over
        {"240315C500,NTRF", "2024-03-15", "500"},          // comma without decimals
        {"031215C000000000300.00NMSC", "2003-12-15", "300.00"},
        {"2312310102C5,00NTRF", "2024-01-02", "5.00"},  // entry date in the next year
        {"2401021231C5,00NTRF", "2023-12-31", "5.00"},  // and in the year before
        {"2403151345C5,00NTRF", "2024-03-15", "5.00"},  // impossible entry date: value date
        {"2403150315", std::nullopt, ""},               // nothing after the entry date
        {"240230C5,00NTRF", std::nullopt, ""},          // 30 February
        {"240315C1.250,00NTRF", std::nullopt, ""},      // two points once the comma is replaced
        {"240315X5,00", std::nullopt, ""},
        {"240315EC5,00", std::nullopt, ""},
        {"240315CNTRF", std::nullopt, ""},  // no amount
        {"2403", std::nullopt, ""},
        {"240315    D65,00NTRF", "2024-03-15", "-65.00"},  // blanks for the entry date: the value date books it
        {"24031503x5C5,00", std::nullopt, ""},       // an entry date that is not all digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const auto booking = read_statement_line(c.content);
        ASSERT_EQ(booking.has_value(), c.booked_on.has_value());
        if (!booking) continue;
        EXPECT_EQ(format_date(booking->booked_on), *c.booked_on);
        EXPECT_EQ(booking->amount.to_string(), c.amount);
    }
}

ParsedStatement parse(const std::string& text) {
    auto statement = parse_mt940(text);
    EXPECT_TRUE(statement) << text;
    return statement ? *statement : ParsedStatement{};
}

TEST(Mt940Statement, StructuredInformationGivesTheTexts) {
    const auto statement = parse(
        ":20:X\n:25:NL91ABNA0417164300\n:61:2403150315C1250,00NTRFNONREF\n"
        ":86:/EREF/NOTPROVIDED/NAME/ACME GMBH/REMI/Invoice 2024-001/IBAN/NL00TEST0123456789\n"
        ":61:240315D12,5NMSCNONREF\n:62F:C240315EUR1237,50\n");
    ASSERT_EQ(statement.lines.size(), 2u);
    EXPECT_EQ(statement.account_iban, "NL91ABNA0417164300");
    const BankLine& first = statement.lines[0];
    EXPECT_EQ(first.description, "Invoice 2024-001");
    EXPECT_EQ(first.counterparty_name, "ACME GMBH");
    EXPECT_EQ(first.counterparty_iban, "NL00TEST0123456789");
    EXPECT_FALSE(first.structured_ref);
    EXPECT_EQ(first.currency, "EUR");
    EXPECT_EQ(first.bank_ref, "syn-1c2d7345ac2ffcfc");
    const BankLine& second = statement.lines[1];
    EXPECT_EQ(second.amount.to_string(), "-12.5");
    EXPECT_EQ(second.description, "");
    EXPECT_FALSE(second.counterparty_name);
    EXPECT_EQ(second.bank_ref, "syn-f3442907c5cd1d66");
}

struct InformationCase {
    std::string information;
    std::string description;
    std::optional<std::string> name;
    std::optional<std::string> structured_ref;
};

TEST(Mt940Statement, TagEightySixForms) {
    const std::vector<InformationCase> cases = {
        {"/NAME/ACME/REMI/Invoice 7", "Invoice 7", "ACME", std::nullopt},
        {"/REMI/Invoice 7/2024/NAME/ACME", "Invoice 7", "ACME", std::nullopt},
        {"/REMI/Invoice 20\n24-001", "Invoice 2024-001", std::nullopt, std::nullopt},
        {"Payment for\ninvoice 42", "Payment for invoice 42", std::nullopt, std::nullopt},
        {"  /EREF/E2E-1/NAME/ /REMI/", "", std::nullopt, "E2E-1"},  // empty REMI is a description
        {"/EREF/notprovided/REMI/x", "x", std::nullopt, std::nullopt},
        {"REK: 123/NAAM: X", "REK: 123/NAAM: X", std::nullopt, std::nullopt},  // no leading slash: no keys
        {"/NAME/A/NAME/B/REMI", "/NAME/A/NAME/B/REMI", "B", std::nullopt},     // a trailing key has no value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.information);
        const auto statement = parse(":25:A\n:61:240315C5,00NTRF\n:86:" + c.information + "\n");
        ASSERT_EQ(statement.lines.size(), 1u);
        EXPECT_EQ(statement.lines[0].description, c.description);
        EXPECT_EQ(statement.lines[0].counterparty_name, c.name);
        EXPECT_EQ(statement.lines[0].structured_ref, c.structured_ref);
    }
}

TEST(Mt940Statement, FieldsAndPairing) {
    // Lines before the first tag are dropped, CR LF ends lines, ":KO:" continues a field,
    // an 86 before any 61 and a second 86 after one are ignored.
    const auto statement = parse(
        "{1:F01}{4:\r\n:20:X\r\n:86:before\r\n:25:  \r\n:61:240315C5,00NTRF\r\n:86:first\r\n:KO:more\r\n"
        ":86:second\r\n:61:240316C6,00NTRF\r\n:61:240317D7,00NTRF\r\n-}\r\n");
    ASSERT_EQ(statement.lines.size(), 3u);
    EXPECT_FALSE(statement.account_iban);
    EXPECT_EQ(statement.lines[0].description, "first :KO:more");
    EXPECT_EQ(statement.lines[1].description, "");
    EXPECT_EQ(statement.lines[2].amount.to_string(), "-7.00");
}

TEST(Mt940Statement, MalformedOnlyWithoutAnyStatementLine) {
    EXPECT_EQ(parse_mt940(":20:X\n:25:NL91\n").error(), malformed_key);
    EXPECT_EQ(parse_mt940("").error(), malformed_key);
    EXPECT_EQ(parse_mt940("\r\r:61:240315C5,00\r").error(), malformed_key);  // CR only: one line, no tag
    auto unreadable = parse_mt940(":20:X\n:61:240230C5,00NTRF\n:86:x\n");
    ASSERT_TRUE(unreadable);
    EXPECT_TRUE(unreadable->lines.empty());
}

TEST(Mt940Statement, CurrencyOfTheOpeningBalance) {
    const auto statement = parse(
        ":61:240101C1,00\n:60F:C240315USD100,00\n:61:240315C5,00\n:62F:C240315USD105,00\n"
        ":60M:C240316JPY100\n:61:240316C5\n:60F:C24031\n:61:240317C5\n");
    ASSERT_EQ(statement.lines.size(), 4u);
    EXPECT_EQ(statement.lines[0].currency, "EUR");
    EXPECT_EQ(statement.lines[1].currency, "USD");
    EXPECT_EQ(statement.lines[2].currency, "JPY");
    EXPECT_EQ(statement.lines[3].currency, "EUR");  // a balance too short to name one
}

TEST(Mt940Statement, IdenticalLinesAreBothKeptAndKeepTheirReferences) {
    const std::string text = ":25:NL91\n:61:240315C5,00\n:86:card\n:61:240315C5,00\n:86:card\n:61:240315C5,00\n";
    const auto statement = parse(text);
    ASSERT_EQ(statement.lines.size(), 3u);
    EXPECT_NE(statement.lines[0].bank_ref, statement.lines[1].bank_ref);
    EXPECT_EQ(statement.lines[0].bank_ref,
              synthetic_bank_ref("NL91", Date{2024, 3, 15}, *Decimal::parse("5.00"), "card"));
    EXPECT_EQ(statement.lines[1].bank_ref,
              synthetic_bank_ref("NL91", Date{2024, 3, 15}, *Decimal::parse("5.00"), "card#2"));
    EXPECT_EQ(parse(text).lines[1].bank_ref, statement.lines[1].bank_ref);  // the same again on a re-import
}

}  // namespace
}  // namespace quorvane::bank
