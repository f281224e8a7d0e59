// Scores of open invoices against one received payment, and the normalized texts they compare.
#include "bank/matching_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "support/sample_values.hpp"

namespace quorvane::bank {
namespace {

using quorvane::testing::dec;

// The IBAN comes before the name here, while BankLine is filled with the name first; both are
// optional strings, so a swap would still compile. The amount may be negative or zero, which is
// how the cases below make a debit.
BankLine credit(const char* amount, std::string description = "", std::optional<std::string> ref = std::nullopt,
                std::optional<std::string> iban = std::nullopt, std::optional<std::string> name = std::nullopt) {
    return BankLine{Date{2024, 3, 5},       dec(amount),    "EUR", std::move(name), std::move(iban),
                    std::move(description), std::move(ref), ""};
}

OpenInvoice invoice(std::string id, std::string number, const char* outstanding,
                    std::optional<std::string> iban = std::nullopt, std::optional<std::string> name = std::nullopt) {
    return OpenInvoice{std::move(id), std::move(number), std::move(iban), std::move(name), dec(outstanding)};
}

// Bytes are written as escapes where the exact UTF-8 matters. The last literal is in two pieces
// because a hex escape takes in every hex digit that follows, and the letter a is one; the stray
// byte is dropped and the a after it stays.
TEST(NormalizeMatchText, KeepsLowerCaseLettersAndDigitsOnly) {
    EXPECT_EQ(normalize_match_text("Factuur 2024-0001."), "factuur20240001");
    EXPECT_EQ(normalize_match_text("NL00 test 0123 4567 89"), "nl00test0123456789");
    EXPECT_EQ(normalize_match_text("\xC4\xB0"), "i\xCC\x87");  // U+0130: i and a combining dot, both kept
    EXPECT_EQ(normalize_match_text("\xC3\x84\xC2\xB2\xE2\x82\xAC"), "\xC3\xA4\xC2\xB2");  // Ä, ², € dropped
    EXPECT_EQ(normalize_match_text("\xFF"
                                   "a"),
              "a");
}

struct MatchCase {
    std::string what;
    BankLine line;
    std::vector<std::string> reasons;  // empty: not listed
    unsigned score;
};

// Points add up per signal: number 60, exact amount 30, close amount 18, IBAN 20, name 10. A sum
// under 30 is not listed and one over 100 is cut to 100. So 121.02 against 121.00 gives 18 and is
// dropped, with the IBAN it gives 38, and all four signals make 120, listed as 100. At 121.03 only
// the IBAN's 20 remain.
TEST(MatchBankLine, SignalsAndTheirPoints) {
    // The blanks around the name are there on purpose: the name still has to be found in "Acme
    // Trading B.V.", so the matcher must trim it and ignore case.
    const auto acme = invoice("i1", "2024-0001", "121.00", "NL00TEST0123456789", "  ACME ");
    const std::vector<MatchCase> cases = {
        {"number in the description", credit("5", "Factuur 2024-0001"), {"invoice_number"}, 60},
        {"number across description and reference", credit("5", "Factuur 2024", "0001"), {"invoice_number"}, 60},
        {"exact amount at another scale", credit("121"), {"amount_exact"}, 30},
        {"close amount alone is not enough", credit("121.02"), {}, 0},
        {"close amount with the IBAN",
         credit("121.02", "", std::nullopt, "NL00 test 0123 4567 89"),
         {"amount_close", "iban"},
         38},
        {"three cents off", credit("121.03", "", std::nullopt, "NL00TEST0123456789"), {}, 0},
        {"IBAN and name",
         credit("1", "", std::nullopt, "nl00test0123456789", "Acme Trading B.V."),
         {"iban", "name"},
         30},
        {"everything, capped",
         credit("121.00", "2024-0001", std::nullopt, "NL00TEST0123456789", "ACME BV"),
         {"invoice_number", "amount_exact", "iban", "name"},
         100},
        {"a debit never matches", credit("-121.00", "2024-0001"), {}, 0},
        {"zero never matches", credit("0", "2024-0001"), {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto candidates = match_bank_line(c.line, {acme});
        // For a case without reasons the score is not looked at; an empty list is the whole
        // expectation.
        if (c.reasons.empty()) {
            EXPECT_TRUE(candidates.empty());
            continue;
        }
        ASSERT_EQ(candidates.size(), 1u);
        EXPECT_EQ(candidates[0].reasons, c.reasons);
        EXPECT_EQ(candidates[0].score, c.score);
        EXPECT_EQ(candidates[0].invoice_id, "i1");
    }
}

// The equal IBANs give 20 points, and the name's 10 lift that to exactly the 30 needed. Amounts
// and numbers add nothing here, so whether the invoice is listed tells whether its name counted.
TEST(MatchBankLine, NameRules) {
    const auto line = credit("1", "", std::nullopt, "NL00X", "ACME BV");
    // Two bytes never score; punctuation is not removed for the name test.
    EXPECT_TRUE(match_bank_line(line, {invoice("a", "", "9", "NL00X", "AB")}).empty());
    // In lower case "acme b.v." does not occur in "acme bv", though the two would be equal if
    // normalized.
    EXPECT_TRUE(match_bank_line(line, {invoice("a", "", "9", "NL00X", "ACME B.V.")}).empty());
    EXPECT_EQ(match_bank_line(line, {invoice("a", "", "9", "NL00X", "acme")}).size(), 1u);
    // An empty relation IBAN never matches.
    EXPECT_TRUE(
        match_bank_line(credit("1", "", std::nullopt, "", "ACME"), {invoice("a", "", "9", "", "ACME")}).empty());
}

// The oldest invoice has all four signals (120, cut to 100). The newest gets 20 for the IBAN and
// 10 for the name, the middle one 30 for its amount: a tie, which leaves them in the order of the
// list.
TEST(MatchBankLine, BestFirstAndTiesKeepTheGivenOrder) {
    const std::vector<OpenInvoice> open = {
        invoice("newest", "2024-0003", "60.50", "NL00TEST0123456789", "ACME"),
        invoice("middle", "2024-0002", "121.00", std::nullopt, "Other"),
        invoice("oldest", "2024-0001", "121.00", "NL00TEST0123456789", "ACME"),
        invoice("prefix", "2024-000", "5.00"),
    };
    const auto candidates =
        match_bank_line(credit("121.00", "Factuur 2024-0001", std::nullopt, "NL00TEST0123456789", "Acme"), open);
    std::vector<std::string> order;
    for (const auto& c : candidates) order.push_back(c.invoice_id + ":" + std::to_string(c.score));
    // "2024-000" is a substring of "2024-0001" once normalized.
    EXPECT_EQ(order, (std::vector<std::string>{"oldest:100", "prefix:60", "newest:30", "middle:30"}));
}

// The plain rule, invoice by invoice: what the index must reproduce.
unsigned scan_score(const BankLine& line, const OpenInvoice& open) {
    // Works only for lines of a positive amount and relation names without blanks around them:
    // unlike the matcher, this rule neither turns away debits nor trims. Lines and invoices added
    // to the comparisons below must keep to that.
    unsigned points = 0;
    // The two texts are joined without a separator, so a number may begin in the description and
    // end in the reference.
    const auto texts = normalize_match_text(line.description) + normalize_match_text(line.structured_ref.value_or(""));
    const auto number = normalize_match_text(open.number);
    // An empty text is found in every string, so without the first test an invoice without a
    // number would get 60 points.
    if (!number.empty() && texts.find(number) != std::string::npos) points += 60;
    const auto difference = open.outstanding.sub(line.amount)->abs();
    // Exact and close exclude each other: a difference of zero is also within 0.02, but earns 30
    // and not 48.
    if (difference.is_zero())
        points += 30;
    else if (difference <= dec("0.02"))
        points += 18;
    // An IBAN such as "--" normalizes to nothing; without the check for empty it would equal any
    // other IBAN that does so.
    if (line.counterparty_iban && open.relation_iban && !normalize_match_text(*open.relation_iban).empty() &&
        normalize_match_text(*line.counterparty_iban) == normalize_match_text(*open.relation_iban))
        points += 20;
    // The length is counted in bytes. The relation's name must occur inside the payer's, not the
    // other way round.
    if (line.counterparty_name && open.relation_name && open.relation_name->size() >= 3) {
        std::string name = *line.counterparty_name, relation = *open.relation_name;
        // tolower is undefined for negative values other than EOF, and a char above 127 can be
        // negative, hence the cast.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (auto& c : relation) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name.find(relation) != std::string::npos) points += 10;
    }
    return points;
}

// (invoice id, score) of each suggestion, best first.
using Scored = std::vector<std::pair<std::string, unsigned>>;

// What scoring every open invoice in turn suggests: equal scores in the order
// of the open invoices.
Scored full_scan(const BankLine& line, const std::vector<OpenInvoice>& open) {
    Scored expected;
    for (const auto& one : open)
        if (unsigned points = scan_score(line, one); points >= 30)
            expected.emplace_back(one.invoice_id, std::min(points, 100u));
    // Scores are capped before they are sorted, so sums of 110 and 120 tie at 100. The sort must
    // be stable, since ties have to stay in the order of the open invoices.
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return expected;
}

Scored indexed(const InvoiceMatcher& matcher, const BankLine& line) {
    Scored found;
    for (const auto& c : matcher.match(line)) found.emplace_back(c.invoice_id, c.score);
    return found;
}

TEST(InvoiceMatcher, AgreesWithAFullScanOnAManyInvoiceList) {
    std::vector<OpenInvoice> open;
    // The remainders spread amounts, IBANs and names so that many invoices share a value and the
    // signals overlap in different ways. Invoice 10, for example, has 103.01 and NL2: against the
    // second line it is 0.01 off, so it scores 18 + 20 = 38.
    for (int i = 0; i < 300; ++i) {
        const std::string number = "2024-" + std::to_string(1000 + i);
        const std::string amount = std::to_string(100 + i % 7) + "." + (i % 3 == 0 ? "00" : "01");
        open.push_back(
            invoice("id" + std::to_string(i), number, amount.c_str(),
                    i % 5 == 0 ? std::optional<std::string>("NL" + std::to_string(i % 4)) : std::nullopt,
                    i % 2 == 0 ? std::optional<std::string>("Klant " + std::to_string(i % 9)) : std::nullopt));
    }
    const InvoiceMatcher matcher(open);
    const std::vector<BankLine> lines = {
        credit("101.00", "betaling 2024-1005 en 2024-1010", std::nullopt, "nl 0", "KLANT 4 bv"),
        credit("103.02", "", "2024-12", "NL2", "de klant 8"),
        credit("102.01", "nothing"),
    };
    for (const auto& line : lines) {
        const Scored expected = full_scan(line, open);
        // Guards the comparison below: two empty lists would agree without showing anything.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(indexed(matcher, line), expected) << line.description;
    }
}

// Equal keys, empty keys and keys inside other keys, where sorted lists and
// texts laid end to end could go wrong: the full scan decides.
TEST(InvoiceMatcher, AgreesWithAFullScanOnEqualAndEmptyKeys) {
    // At this scale even adding 0.02 would need a larger coefficient, so the amount tests the edge
    // of the search for close amounts. The line ending in .334 differs by 0.001 and has the same
    // IBAN: 18 + 20 = 38.
    const char* huge = "79228162514264337593543950.335";  // the largest coefficient, 96 bits
    const std::vector<OpenInvoice> open = {
        invoice("empty-number", "", "50.00", "NL00X", "Klant"),
        invoice("twin-a", "A-7", "50.00", "--", "Kl"),
        invoice("prefix", "A", "50.00", std::nullopt, "Klant"),
        invoice("twin-b", "a 7", "50.0", "nl00x"),
        invoice("longer", "A-77", "49.99", "NL00X", ""),
        invoice("huge", "H-1", huge, "NL00Y", "klant"),
        invoice("twin-c", "A7", "50.00", "NL00Z", "Klant"),
        invoice("accented", "\xC3\x89-9", "12.00"),  // É-9: a first byte above 127
    };
    const InvoiceMatcher matcher(open);
    // The numbers A-7, "a 7" and A7 all compare as "a7", and A as "a", which also occurs in
    // "betaling". The lines with an empty or "--" IBAN reach only the 10 points of the name, so
    // nothing may be suggested for them.
    const std::vector<BankLine> lines = {
        credit("50", "betaling a7"),
        credit("50.01", "", "A-77", "NL00X", "Klant bv"),
        credit("1", "", std::nullopt, "", "Klant"),
        credit("1", "", std::nullopt, "--", "Klant"),
        credit(huge, "", std::nullopt, "NL00Y", "klant"),
        credit("79228162514264337593543950.334", "", std::nullopt, "NL00Y"),
        credit("3", "nothing", std::nullopt, "NL00Q", "Klant"),
        credit("3", "factuur \xC3\xA9 9 en A7"),
    };
    for (const auto& line : lines)
        EXPECT_EQ(indexed(matcher, line), full_scan(line, open)) << line.description << " " << line.amount.to_string();
    // The candidates carry the invoice's own texts, not the compared ones.
    const auto twins = matcher.match(credit("50", "A7"));
    // Four invoices score 60 + 30 = 90: the three whose number compares as "a7", and the one
    // numbered A. The fifth has no number and 30 for its amount, so it comes last although it
    // stands first in the list.
    ASSERT_EQ(twins.size(), 5u);
    EXPECT_EQ(twins[0].number, "A-7");
    EXPECT_EQ(twins[1].number, "A");
    EXPECT_EQ(twins[2].number, "a 7");
}

// Invoices taken before their relations, several of them naming one.
TEST(OpenInvoiceTable, RelationsAddedAfterTheirInvoicesAndShared) {
    OpenInvoiceTable table;
    // Room for fewer invoices than are added, so the table also has to grow past what was
    // reserved.
    table.reserve(1);
    table.add_invoice(invoice("i1", "2024-0001", "10.00"), 0);
    table.add_invoice(invoice("i2", "2024-0002", "20.00"), 1);
    table.add_invoice(invoice("i3", "2024-0003", "30.00"), 0);
    table.add_invoice(invoice("i4", "2024-0004", "40.00"), 7);  // a relation never added
    // An invoice names its relation by position, and add_relation returns that position, counted
    // from 0 in the order of adding. The first relation added here thus belongs to i1 and i3.
    EXPECT_EQ(table.add_relation("NL00 ACME 01", "  ACME Trading "), 0u);
    EXPECT_EQ(table.add_relation(std::nullopt, std::nullopt), 1u);
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table.iban(2), "nl00acme01");
    EXPECT_EQ(table.name(2), "acme trading");
    EXPECT_EQ(table.outstanding(3), dec("40.00"));
    // The comparison above goes by value and would accept 40 as well; the text shows that the two
    // decimals are kept.
    EXPECT_EQ(table.outstanding(3).to_string(), "40.00");
    EXPECT_EQ(table.iban(1), "");
    EXPECT_EQ(table.name(3), "");

    // The table is moved into the matcher, so every check on the table itself has to come before
    // this line.
    const InvoiceMatcher matcher(std::move(table));
    std::vector<std::string> found;
    for (const auto& c : matcher.match(credit("1", "", std::nullopt, "NL00ACME01", "acme trading bv")))
        found.push_back(c.invoice_id + ":" + std::to_string(c.score));
    // Both invoices get 20 for the IBAN and 10 for the name from their shared relation, and keep
    // the order in which they were added.
    EXPECT_EQ(found, (std::vector<std::string>{"i1:30", "i3:30"}));
    EXPECT_TRUE(matcher.match(credit("2", "", std::nullopt, "", "")).empty());
}

// Ids and texts as the table keeps them come back as they were given.
TEST(OpenInvoiceTable, GivesBackTheTextsAsTaken) {
    // A lower-case id of 32 hex digits, set against near misses below: the same digits in upper
    // case, one that ends in g, a short one and an empty one. Each must come back exactly as
    // given.
    const std::string hex = "0123456789abcdef0f1e2d3c4b5a6978";
    const std::string long_number = "F-" + std::string(300, '9');  // a length of two bytes
    const std::vector<std::pair<std::string, std::string>> invoices = {
        {hex, "2024-0001"},
        {"0123456789ABCDEF0F1E2D3C4B5A6978", ""},  // upper case: kept as text
        {"0123456789abcdef0f1e2d3c4b5a697g", "x"},
        {"short", long_number},
        {"", "é-1"},
    };
    OpenInvoiceTable table;
    for (const auto& [id, number] : invoices) table.add_invoice(invoice(id, number, "1.00"), 0);
    // All five invoices point at position 0, so this one relation, added last, supplies the IBAN
    // and name of each.
    table.add_relation(std::string(200, 'N'), std::string(150, 'K'));
    for (std::size_t i = 0; i < invoices.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table.id(i), invoices[i].first);
        EXPECT_EQ(table.number(i), invoices[i].second);
        // The number is given back in two forms, as taken and normalized, whereas the IBAN and
        // name come back only in the form that is compared, here in lower case.
        EXPECT_EQ(table.normalized_number(i), normalize_match_text(invoices[i].second));
        EXPECT_EQ(table.iban(i), std::string(200, 'n'));
        EXPECT_EQ(table.name(i), std::string(150, 'k'));
    }
}

}  // namespace
}  // namespace quorvane::bank
