// The tables of docs/api.md that a user writes bodies and texts by, against the
// server's own: the values of every enumeration, the placeholders of a dunning
// letter, and the points bank matching gives each reason.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "api_page.hpp"
#include "bank/matching_rules.hpp"
#include "dunning/letter_text_rules.hpp"
#include "records/enumerations.hpp"
#include "support/sample_values.hpp"

namespace quorvane::api {
namespace {

using quorvane::testing::dec;

// Copies the texts in their declared order into a vector, so that enumerations with different
// numbers of values fit one map type and can be compared directly with the list read from the
// page.
template <typename E>
std::vector<std::string> texts_of() {
    const auto& texts = records::Enumeration<E>::texts;
    return {texts.begin(), texts.end()};
}

// Every enumeration the records read or write, by the name the page gives it.
const std::map<std::string, std::vector<std::string>>& code_enumerations() {
    // Built once, on the first call. Callers compare an iterator from one call with end() from
    // another, which is valid only because every call returns this same map.
    static const std::map<std::string, std::vector<std::string>> tables{
        {"DocKind", texts_of<records::DocKind>()},           {"InvoiceStatus", texts_of<records::InvoiceStatus>()},
        {"VatTreatment", texts_of<records::VatTreatment>()}, {"LineType", texts_of<records::LineType>()},
        {"Frequency", texts_of<records::Frequency>()},       {"CostMode", texts_of<records::CostMode>()},
        {"ItemKind", texts_of<records::ItemKind>()},         {"DocLang", texts_of<records::DocLang>()},
        {"Category", texts_of<records::Category>()},         {"Status", texts_of<records::Status>()},
        {"FieldKind", texts_of<records::FieldKind>()},
    };
    return tables;
}

std::string where(const PageRow& row) { return api_page + ":" + std::to_string(row.line); }

// | `Name` | members | `a`, `b` |
TEST(ApiEnumerationList, ListsEveryValueOfEachEnumerationInOrder) {
    // The groups are the name and the cell of values. The members cell has no group, so its text
    // is not checked against the code.
    static const std::regex row(R"(^\| `(\w+)` \| [^|]+ \| ([^|]+) \|$)");
    const auto rows = page_rows(row, "Enumerations");
    // Stops with one clear message. Otherwise a renamed heading would show up as every enumeration
    // being reported missing by the last loop.
    ASSERT_FALSE(rows.empty()) << "no enumeration rows under \"## Enumerations\" in " << api_page;
    std::set<std::string> listed;
    for (const auto& r : rows) {
        const std::string& name = r.groups[0];
        SCOPED_TRACE(where(r) + ": " + name);
        EXPECT_TRUE(listed.insert(name).second) << "listed twice";
        const auto code = code_enumerations().find(name);
        // An unknown name has no values to compare and its iterator may not be read, so the row is
        // reported and the remaining rows still get checked.
        if (code == code_enumerations().end()) {
            ADD_FAILURE() << "no enumeration of the server is called so";
            continue;
        }
        // Compares vectors, so the order counts as well: `b`, `a` on the page fails against a, b
        // in the code.
        EXPECT_EQ(backticked(r.groups[1]), code->second);
    }
    for (const auto& [name, texts] : code_enumerations())
        EXPECT_TRUE(listed.contains(name)) << name << " is an enumeration but not listed in " << api_page;
}

// | `{name}` | replaced by |
TEST(ApiDunningPlaceholders, ListsEveryPlaceholderOfTheLetters) {
    // The braces stay outside the group, so {name} on the page is compared as name, the form of
    // the keys in vars.
    static const std::regex row(R"(^\| `\{(\w+)\}` \| .+ \|$)");
    std::set<std::string> listed;
    for (const auto& r : page_rows(row, "Dunning"))
        EXPECT_TRUE(listed.insert(r.groups[0]).second) << where(r) << ": {" << r.groups[0] << "} listed twice";

    records::Invoice invoice;
    invoice.number = "2026-0001";
    // Left empty: every listed placeholder must be present even for an invoice without a relation.
    const std::optional<records::Relation> relation;
    const dunning::LetterFigures figures{dec("100.00"), dec("0"), dec("0"), dec("100.00")};
    records::DunningLevel level;
    level.name = "Aanmaning";
    const auto vars = dunning::dunning_letter_vars({invoice, relation, 30, figures, level, records::DocLang::nl});
    std::set<std::string> filled;
    // Only the names matter here; the sample figures and texts are never compared.
    for (const auto& [name, value] : vars) filled.insert(name);
    EXPECT_EQ(listed, filled) << "the placeholders of the Dunning section of " << api_page;
}

// One open invoice, and for each reason a line that the number finds and that
// adds that reason alone: the number's points plus the reason's own.
TEST(ApiBankMatching, ScoresEachReasonWithTheListedPoints) {
    // The second group takes digits only, so std::stoi below always starts on a number, and
    // heading or separator rows do not match.
    static const std::regex row(R"(^\| `(\w+)` \| (\d+) \| .+ \|$)");
    std::map<std::string, int> points;
    for (const auto& r : page_rows(row, "Bank statements and payments"))
        EXPECT_TRUE(points.emplace(r.groups[0], std::stoi(r.groups[1])).second) << where(r) << ": listed twice";

    const bank::OpenInvoice open{"inv-1", "2026-0001", "NL02RABO0123456789", "Bakkerij De Korenschoof", dec("100.00")};
    // Every line carries the description "Factuur 2026 0001", which has to find invoice 2026-0001
    // although a space stands where the number has a hyphen.
    const auto line = [](const char* amount, std::optional<std::string> iban = std::nullopt,
                         std::optional<std::string> name = std::nullopt) {
        return bank::BankLine{Date{2026, 3, 5}, dec(amount),         "EUR",        std::move(name),
                              std::move(iban),  "Factuur 2026 0001", std::nullopt, "ref"};
    };
    // The open amount is 100.00. A payment of 99.00 is 1.00 off and must earn no amount reason,
    // 100.02 is 0.02 off and counts as close, and 100.00 is exact. The IBAN is written with spaces
    // and the name in capitals, so both must match despite their spelling.
    const std::map<std::string, bank::BankLine> lines{
        {"invoice_number", line("99.00")},
        {"amount_exact", line("100.00")},
        {"amount_close", line("100.02")},
        {"iban", line("99.00", "NL02 RABO 0123 4567 89")},
        {"name", line("99.00", std::nullopt, "BAKKERIJ DE KORENSCHOOF")},
    };
    for (const auto& [reason, bank_line] : lines) {
        SCOPED_TRACE(reason);
        ASSERT_TRUE(points.contains(reason)) << "not listed under \"## Bank statements and payments\"";
        std::vector<std::string> reasons{"invoice_number"};
        int score = points.at("invoice_number");
        // The number's own line counts its points once; any other line expects the sum, so listed
        // points of 50 and 10 would mean a score of 60.
        if (reason != "invoice_number") {
            reasons.push_back(reason);
            score += points.at(reason);
        }
        const auto candidates = bank::match_bank_line(bank_line, {open});
        // Must stop here when the list is empty, because the next checks read its first element.
        ASSERT_EQ(candidates.size(), 1u);
        EXPECT_EQ(candidates[0].reasons, reasons);
        // The braces reject a narrowing conversion at compile time, so a score of a wider type
        // could not be cut off unnoticed.
        EXPECT_EQ(int{candidates[0].score}, score);
    }
    for (const auto& [reason, listed_points] : points)
        EXPECT_TRUE(lines.contains(reason)) << reason << " is listed but the matcher gives no such reason";
}

}  // namespace
}  // namespace quorvane::api
