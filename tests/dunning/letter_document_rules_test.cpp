// What the letter document is made from: the addressee block, the built-in
// letter's input and the template engine's letter data.
#include "dunning/letter_document_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sample_values.hpp"

namespace quorvane::dunning {
namespace {

using quorvane::testing::dec;

// Makes the dunning state from which the tests derive the addressee block, the engine's input and
// the input of the built-in letter. The amounts are set by hand and fit together, 1210.00 + 15 + 0
// = 1225.00, as these functions take them over without calculating. Without a relation the invoice
// still carries the id R1, which is then used as the name. The last two tests go one step further
// and check how the body is cut into paragraphs and which members the engine's data gets.
InvoiceDunning dunning_of(std::optional<records::Relation> relation) {
    InvoiceDunning state;
    state.invoice.id = "inv-a";
    state.invoice.relation_id = "R1";
    state.invoice.number = "2025-0001";
    state.invoice.issue_date = Date{2025, 1, 1};
    state.invoice.due_date = Date{2025, 1, 31};
    state.invoice.currency = "EUR";
    state.relation = std::move(relation);
    state.subject = "Herinnering";
    state.body = "Beste Jansen,\n\nBetaal.";
    state.outstanding = dec("1210.00");
    state.costs = dec("15");
    state.interest = dec("0");
    state.total = dec("1225.00");
    return state;
}

records::Relation relation(std::string street, std::string postal_code, std::string city) {
    records::Relation r;
    r.name = "Jansen";
    r.street = std::move(street);
    r.postal_code = std::move(postal_code);
    r.city = std::move(city);
    r.tax_ident = "NL999999999B01";
    return r;
}

// A street with text in it keeps its leading blanks, while postal code and city are joined and
// trimmed, so an empty postal code leaves "Utrecht" and not " Utrecht". A part that is blank gives
// no line at all.
TEST(LetterRecipient, StreetAsStoredThenPlaceTrimmed) {
    const struct {
        const char* label;
        std::optional<records::Relation> relation;
        std::string name;
        std::vector<std::string> lines;
    } cases[] = {
        {"full", relation("Dorpsstraat 1", "1234 AB", "Utrecht"), "Jansen", {"Dorpsstraat 1", "1234 AB Utrecht"}},
        {"leading blanks kept", relation("  Dorpsstraat 1", "", "Utrecht"), "Jansen", {"  Dorpsstraat 1", "Utrecht"}},
        {"city only", relation(" ", " ", "Utrecht"), "Jansen", {"Utrecht"}},
        {"nothing", relation("", "", ""), "Jansen", {}},
        {"no relation", std::nullopt, "R1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto recipient = letter_recipient(dunning_of(c.relation));
        EXPECT_EQ(recipient.name, c.name);
        EXPECT_EQ(recipient.lines, c.lines);
    }
}

TEST(LetterEngineInput, SenderAddressDatesAndPlainAmounts) {
    const documents::CompanyLetterhead bare{"Mijn bedrijf", {}};
    auto alone = letter_engine_input(dunning_of(std::nullopt), bare, "", "2025-03-01");
    EXPECT_EQ(alone.sender, "Mijn bedrijf");
    EXPECT_EQ(alone.recipient_name, "R1");
    // Without a relation the address is absent, which differs from an address that is present but
    // empty.
    EXPECT_FALSE(alone.address.has_value());

    const documents::CompanyLetterhead full{"Bakkerij", {"Kerkstraat 12", "IBAN: NL91"}};
    auto state = dunning_of(relation("Dorpsstraat 1", "1234 AB", "Utrecht"));
    // An invoice without a due date gives an empty string in both inputs, checked further down.
    state.invoice.due_date.reset();
    const auto input = letter_engine_input(state, full, " NL91 ", "2025-03-01");
    EXPECT_EQ(input.sender, "Bakkerij\nKerkstraat 12\nIBAN: NL91");
    EXPECT_EQ(input.address, "Dorpsstraat 1, 1234 AB Utrecht");
    EXPECT_EQ(input.iban, " NL91 ");
    EXPECT_EQ(input.letter_date, "2025-03-01");
    EXPECT_EQ(input.invoice_date, "2025-01-01");
    EXPECT_EQ(input.due_date, "");
    EXPECT_EQ(input.outstanding, "1210.00");
    // The amounts become text with the decimals they have, so 15 stays "15" and is not padded to
    // "15.00".
    EXPECT_EQ(input.costs, "15");
    EXPECT_EQ(input.interest, "0");
    EXPECT_EQ(input.total, "1225.00");

    const auto pdf = letter_pdf_input(state, full, "2025-03-01");
    EXPECT_EQ(pdf.company_lines, full.lines);
    // The built-in letter takes the address as separate lines, where the engine got the same lines
    // joined by a comma and a blank.
    EXPECT_EQ(pdf.recipient_lines, (std::vector<std::string>{"Dorpsstraat 1", "1234 AB Utrecht"}));
    EXPECT_EQ(pdf.due_date, "");
    EXPECT_EQ(pdf.body, state.body);
    // The total stays a decimal here. Turning it into text is left to the drawing.
    EXPECT_EQ(pdf.total, dec("1225.00"));
}

TEST(LetterParagraphs, SplitsAtTwoLineFeeds) {
    // The text is cut at each pair of line feeds. Four in a row leave an empty piece between the
    // two paragraphs, which is dropped, and a single line feed becomes a blank.
    EXPECT_EQ(letter_paragraphs("Eerste alinea\nloopt door\n\n\n\nTweede"),
              (std::vector<std::string>{"Eerste alinea loopt door", "Tweede"}));
    // With CR LF line ends there are never two line feeds side by side, so the text stays one
    // paragraph. Each line feed turns into a blank and the carriage returns remain.
    EXPECT_EQ(letter_paragraphs("a\r\n\r\nb"), (std::vector<std::string>{"a\r \r b"}));
}

TEST(NodlLetterData, OptionalMembers) {
    LetterDataInput letter;
    letter.sender = " Bakkerij ";
    // Zero is judged by value, so "0.00" drops the member just as "0" would. An amount that is
    // kept goes out as it came, blanks included, while the sender is trimmed.
    letter.costs = "0.00";
    letter.interest = " 1.25 ";
    letter.body = "Beste Jansen,\n\nTekst";
    auto data = nodl_letter_data(letter);
    EXPECT_EQ(data.at("afzender"), "Bakkerij");
    EXPECT_FALSE(data.contains("kosten"));
    EXPECT_EQ(data.at("rente"), " 1.25 ");
    EXPECT_EQ(data.at("alineas").size(), 2u);
    letter.costs = "15.00";
    // A sender of blanks only is empty after trimming, and the member is then left out.
    letter.sender = "  ";
    data = nodl_letter_data(letter);
    EXPECT_EQ(data.at("kosten"), "15.00");
    EXPECT_FALSE(data.contains("afzender"));
}

}  // namespace
}  // namespace quorvane::dunning
