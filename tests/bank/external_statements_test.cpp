// The readers on real statement files: each one reads, and where another
// project's expected output exists, the dates, amounts and directions agree.
#include "external_statements.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bank/camt053_rules.hpp"

namespace quorvane::bank {
namespace {

using testing::read_file;
using testing::statement_files;

// One line as "date amount", the amount signed.
struct Seen {
    std::string date;
    Decimal amount;
};

std::vector<Seen> seen_lines(const ParsedStatement& statement) {
    std::vector<Seen> seen;
    for (const auto& line : statement.lines) seen.push_back({format_date(line.booked_on), line.amount});
    return seen;
}

// mt940-rs output: the entry date when there is one, else the value date; "Debit" and
// "ReverseDebit" (its name for mark RC) take money out.
std::vector<Seen> expected_mt940(const nlohmann::json& statements) {
    std::vector<Seen> seen;
    for (const auto& statement : statements) {
        for (const auto& line : statement.at("statement_lines")) {
            const auto& entry = line.at("entry_date");
            const std::string date =
                entry.is_null() ? line.at("value_date").get<std::string>() : entry.get<std::string>();
            const std::string direction = line.at("ext_debit_credit_indicator");
            Decimal amount = *Decimal::parse(line.at("amount").get<std::string>());
            if (direction == "Debit" || direction == "ReverseDebit") amount = amount.negated();
            seen.push_back({date, amount});
        }
    }
    return seen;
}

// genkgo/camt output: signed amounts in cents, the booking date (else the value date).
// Its message-level entry list holds the entries of the last statement only.
std::vector<Seen> expected_camt(const nlohmann::json& message) {
    std::vector<Seen> seen;
    for (const auto& entry : message.at("getEntries")) {
        const auto& booked = entry.at("getBookingDate");
        const auto& date = booked.is_null() ? entry.at("getValueDate") : booked;
        const Decimal cents = *Decimal::parse(entry.at("getAmount").at("getAmount").get<std::string>());
        seen.push_back({date.at("0").get<std::string>().substr(0, 10), *cents.div(Decimal::from_integer(100))});
    }
    return seen;
}

// Amounts compare by value: "9," reads as 9 where another reader writes "9.00".
void expect_same(const std::vector<Seen>& got, const std::vector<Seen>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].date, expected[i].date);
        EXPECT_EQ(got[i].amount, expected[i].amount) << got[i].amount.to_string();
    }
}

TEST(ExternalStatements, EveryFileReadsAndAgreesWithTheExpectedOutput) {
    QV_NEEDS_OUTSIDE(quorvane::testing::outside_files_dir(), "the public bank statements");
    std::size_t compared = 0;
    for (const auto& format : {"mt940", "camt053"}) {
        for (const auto& path : statement_files(format)) {
            SCOPED_TRACE(path.string());
            const auto statement = parse_bank_statement(read_file(path));
            if (path.filename() == "camt053.v2.wrong.xml") {  // a message without statement
                ASSERT_FALSE(statement);
                EXPECT_EQ(statement.error(), malformed_key);
                continue;
            }
            ASSERT_TRUE(statement);
            for (const auto& line : statement->lines) EXPECT_FALSE(line.bank_ref.empty());
            auto expected_path = path;
            expected_path.replace_extension(".json");
            if (!std::filesystem::exists(expected_path)) continue;
            const auto expected = nlohmann::json::parse(read_file(expected_path));
            auto got = seen_lines(*statement);
            if (std::string(format) == "mt940") {
                expect_same(got, expected_mt940(expected));
            } else {
                const auto last_statement = expected_camt(expected);
                ASSERT_LE(last_statement.size(), got.size());
                expect_same(std::vector<Seen>(got.end() - last_statement.size(), got.end()), last_statement);
            }
            ++compared;
        }
    }
    EXPECT_EQ(compared, 12u);
}

// ASN Bank writes four blanks instead of the entry date on some lines: those lines
// are kept, booked on their value date.
TEST(ExternalStatements, BlanksForTheEntryDateKeepTheLine) {
    QV_NEEDS_OUTSIDE(quorvane::testing::outside_files_dir(), "the public bank statements");
    const auto file = testing::external_dir() / "mt940/wolph+mt940/ASNB-mt940_with_spaces_for_entry_date.txt";
    const auto statement = parse_bank_statement(read_file(file));
    ASSERT_TRUE(statement);
    ASSERT_EQ(statement->lines.size(), 8u);
    EXPECT_EQ(format_date(statement->lines.front().booked_on), "2020-01-01");
    EXPECT_EQ(statement->lines.front().amount.to_string(), "-65.00");
    EXPECT_EQ(format_date(statement->lines.back().booked_on), "2020-01-31");
    EXPECT_EQ(statement->lines.back().amount.to_string(), "-903.76");
}

}  // namespace
}  // namespace quorvane::bank
