// The plain rules of a letter leaving the server: the channel a request names,
// the time its log row carries, and the addressee block and engine data the
// letter document is made from.
#include "dunning/send_rules.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "dunning/letter_document_rules.hpp"
#include "support/sample_values.hpp"

namespace quorvane::dunning {
namespace {

using namespace std::chrono_literals;

using quorvane::testing::dec;

// The match is exact in case and blanks, and whatever else is asked for falls back to email
// without an error, including an unknown channel such as "fax" and no channel at all.
TEST(ChannelOf, OnlyExactlyPostIsPost) {
    const struct {
        std::optional<std::string> requested;
        std::string_view channel;
    } cases[] = {
        {"post", "post"}, {"Post", "email"}, {" post", "email"}, {"", "email"},
        {"fax", "email"}, {"email", "email"}, {std::nullopt, "email"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested.value_or("(none)"));
        EXPECT_EQ(channel_of(c.requested), c.channel);
    }
}

// The offset is added to the UTC moment and then written behind it, so 10:00 at -05:30 reads 04:30
// and 10:00 at -11:00 falls on the previous day. A fraction appears just when there is one, with
// three digits for 250ms and six for 1us.
TEST(OffsetTimeText, LocalClockWithItsOffset) {
    // 2025-03-01T10:00:00Z
    const auto base = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + 10h;
    const struct {
        std::chrono::system_clock::time_point moment;
        std::chrono::seconds offset;
        const char* text;
    } cases[] = {
        {base, 0s, "2025-03-01T10:00:00+00:00"},
        {base, 1h, "2025-03-01T11:00:00+01:00"},
        {base + 250ms, 2h, "2025-03-01T12:00:00.250+02:00"},
        {base + 1us, -5h - 30min, "2025-03-01T04:30:00.000001-05:30"},
        {base, -11h, "2025-02-28T23:00:00-11:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(offset_time_text(c.moment, c.offset), c.text);
    }
}

// Builds a computed state by hand, so the letter rules run without a database. The total is
// written out, not derived: 1210.00 + 15 + 0 = 1225.00, and has to follow if one of the parts is
// changed. Passing no relation leaves the invoice with just its relation_id, R1.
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

// Varies the three address parts and keeps the name and tax number fixed; the parts may be blank,
// which is what the recipient cases are about.
records::Relation relation(std::string street, std::string postal_code, std::string city) {
    records::Relation r;
    r.name = "Jansen";
    r.street = std::move(street);
    r.postal_code = std::move(postal_code);
    r.city = std::move(city);
    r.tax_ident = "NL999999999B01";
    return r;
}

// Postal code and city are joined with a blank and then trimmed, so an empty postal code leaves
// "Utrecht" without a leading blank. The street is dropped when it is blank but otherwise keeps
// its own leading blanks. Without a relation the name falls back to the relation id and there are
// no address lines.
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
    // With no letterhead lines the sender is the bare name, without a trailing line break, and
    // with no relation the address is absent, not an empty text.
    auto alone = letter_engine_input(dunning_of(std::nullopt), bare, "", "2025-03-01");
    EXPECT_EQ(alone.sender, "Mijn bedrijf");
    EXPECT_EQ(alone.recipient_name, "R1");
    EXPECT_FALSE(alone.address.has_value());

    const documents::CompanyLetterhead full{"Bakkerij", {"Kerkstraat 12", "IBAN: NL91"}};
    auto state = dunning_of(relation("Dorpsstraat 1", "1234 AB", "Utrecht"));
    // A missing due date has to reach both the engine and the PDF input as an empty text.
    state.invoice.due_date.reset();
    // The letterhead is joined with line breaks and the recipient's address with commas. The IBAN
    // passes through with its blanks, and the amounts keep the decimals they had in the state:
    // "15", not "15.00".
    const auto input = letter_engine_input(state, full, " NL91 ", "2025-03-01");
    EXPECT_EQ(input.sender, "Bakkerij\nKerkstraat 12\nIBAN: NL91");
    EXPECT_EQ(input.address, "Dorpsstraat 1, 1234 AB Utrecht");
    EXPECT_EQ(input.iban, " NL91 ");
    EXPECT_EQ(input.letter_date, "2025-03-01");
    EXPECT_EQ(input.invoice_date, "2025-01-01");
    EXPECT_EQ(input.due_date, "");
    EXPECT_EQ(input.outstanding, "1210.00");
    EXPECT_EQ(input.costs, "15");
    EXPECT_EQ(input.interest, "0");
    EXPECT_EQ(input.total, "1225.00");

    // The PDF input is made from the same state but keeps the lines as separate lists and the
    // total as a decimal, where the engine input has joined texts.
    const auto pdf = letter_pdf_input(state, full, "2025-03-01");
    EXPECT_EQ(pdf.company_lines, full.lines);
    EXPECT_EQ(pdf.recipient_lines, (std::vector<std::string>{"Dorpsstraat 1", "1234 AB Utrecht"}));
    EXPECT_EQ(pdf.due_date, "");
    EXPECT_EQ(pdf.body, state.body);
    EXPECT_EQ(pdf.total, dec("1225.00"));
}

}  // namespace
}  // namespace quorvane::dunning
