// The pure steps of an invoice's dunning state: the checks before dunning, the
// automatic level choice, and the letter values and texts they lead to.
#include "dunning/state_rules.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dunning/letter_text_rules.hpp"
#include "dunning/rules.hpp"
#include "support/sample_values.hpp"

namespace quorvane::dunning {
namespace {

using records::DocKind;
using records::DunningLevel;
using records::Invoice;

using quorvane::testing::dec;

// The fixed values come back in later expectations: relation id R1 stands in for a missing
// customer name, the issue date becomes factuurdatum, and EUR selects the euro sign. Only kind,
// number and due date vary per test.
Invoice invoice(DocKind kind, std::optional<std::string> number, std::optional<Date> due) {
    Invoice i;
    i.kind = kind;
    i.number = std::move(number);
    i.due_date = due;
    i.relation_id = "R1";
    i.currency = "EUR";
    i.issue_date = Date{2025, 1, 1};
    return i;
}

// Rows that break several conditions at once pin the order of the checks. A credit note without
// number or due date still reports only_invoice, and an invoice lacking both reports not_finalized
// rather than no_due_date.
TEST(DunnableDueDate, KindThenNumberThenDueDate) {
    const Date due{2025, 2, 1};
    const struct {
        Invoice invoice;
        const char* error;  // empty: accepted
    } cases[] = {
        {invoice(DocKind::quote, "OFF-2025-0001", due), "error.dunning.only_invoice"},
        {invoice(DocKind::credit_note, std::nullopt, std::nullopt), "error.dunning.only_invoice"},
        {invoice(DocKind::invoice, std::nullopt, std::nullopt), "error.dunning.not_finalized"},
        {invoice(DocKind::invoice, "2025-0001", std::nullopt), "error.dunning.no_due_date"},
        {invoice(DocKind::invoice, "2025-0001", due), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        auto result = dunnable_due_date(c.invoice);
        if (*c.error == '\0')
            EXPECT_EQ(result.value(), due);
        else
            EXPECT_EQ(result.error(), c.error);
    }
}

// The name defaults to "L" plus the ordinal, so rung(2, 21) is "L2" and a test can tell by name
// which level was chosen. An explicit name is needed where two levels share an ordinal.
DunningLevel rung(std::int64_t ordinal, std::int64_t days, bool active = true, std::string name = "") {
    DunningLevel level;
    level.ordinal = ordinal;
    level.days_after_due = days;
    level.active = active;
    level.name = name.empty() ? "L" + std::to_string(ordinal) : std::move(name);
    return level;
}

// With no letter sent, the choice starts at the lowest ordinal from 1 up, so 40 days overdue still
// gives L1 although L3 is due as well. After a letter, only higher ordinals count.
TEST(SelectLevel, LowestDueActiveLevelAboveTheLastSent) {
    const std::vector<DunningLevel> ladder{rung(1, 7), rung(2, 21), rung(3, 35)};
    // The second value is the days since the letter. At 400 it exceeds every pause these ladders
    // can ask for, at most 35 - 7 = 28 days, so the rows using it depend on ordinal, active flag
    // and days overdue alone.
    const SentLevel long_ago{1, 400};
    const struct {
        const char* label;
        std::vector<DunningLevel> levels;
        std::optional<SentLevel> sent;
        std::int64_t days;
        const char* chosen;  // empty: none
    } cases[] = {
        {"not yet due", ladder, std::nullopt, 3, ""},
        {"due on the day", ladder, std::nullopt, 7, "L1"},
        {"long overdue starts low", ladder, std::nullopt, 40, "L1"},
        {"after level 1", ladder, long_ago, 40, "L2"},
        {"after level 3", ladder, SentLevel{3, 400}, 400, ""},
        {"next not yet due", ladder, long_ago, 20, ""},
        {"inactive passed over", {rung(1, 7), rung(2, 21, false), rung(3, 35)}, long_ago, 40, "L3"},
        {"ordinal 0 never chosen", {rung(0, 0), rung(-1, 0)}, std::nullopt, 10, ""},
        {"unordered input", {rung(5, 0), rung(2, 0)}, std::nullopt, 1, "L2"},
        {"equal ordinals: first", {rung(2, 0, true, "first"), rung(2, 0, true, "second")}, std::nullopt, 1, "first"},
        {"negative days", ladder, std::nullopt, -3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The level is compared by name because the ordinal could not show which of the two levels
        // numbered 2 was picked.
        const auto chosen = select_dunning_level(c.levels, c.sent, c.days);
        if (*c.chosen == '\0')
            EXPECT_FALSE(chosen.has_value());
        else
            EXPECT_EQ(chosen.value().name, c.chosen);
    }
}

// After a letter the next level waits as many days as it lies after the sent one
// on the ladder, however long the invoice is overdue.
TEST(SelectLevel, NextLevelWaitsItsDistanceOnTheLadderAfterTheLetter) {
    // Both steps are 14 days wide, 21 - 7 and 35 - 21. That is why 13 days after the level 1
    // letter nothing is chosen and 14 days after it L2 is. The level's own due day still applies:
    // at 20 days overdue, L2 stays out even after a pause of 30.
    const std::vector<DunningLevel> ladder{rung(1, 7), rung(2, 21), rung(3, 35)};
    const struct {
        const char* label;
        std::vector<DunningLevel> levels;
        // The days since the letter may be absent, which drops the pause and leaves the days
        // overdue to decide. When the sent ordinal is no longer on the ladder, nothing is
        // subtracted, so a level at 21 days waits the full 21.
        SentLevel sent;
        std::int64_t days;
        const char* chosen;  // empty: none
    } cases[] = {
        {"level 1 sent today, 48 days overdue", ladder, {1, 0}, 48, ""},
        {"level 1 sent 13 days ago", ladder, {1, 13}, 48, ""},
        {"level 1 sent 14 days ago", ladder, {1, 14}, 48, "L2"},
        {"level 2 sent today", ladder, {2, 0}, 48, ""},
        {"level 2 sent 14 days ago", ladder, {2, 14}, 48, "L3"},
        {"pause passed, level itself not yet due", ladder, {1, 30}, 20, ""},
        {"sent level inactive: its days still count", {rung(1, 7, false), rung(2, 21)}, {1, 13}, 48, ""},
        {"sent level gone: the whole days are the pause", {rung(2, 21)}, {1, 20}, 48, ""},
        {"sent level gone, whole days passed", {rung(2, 21)}, {1, 21}, 48, "L2"},
        {"higher level with fewer days is due at once", {rung(1, 30), rung(2, 10)}, {1, 0}, 48, "L2"},
        {"a lower level still pausing, a higher one due", {rung(1, 7), rung(2, 40), rung(3, 10)}, {1, 5}, 48, "L3"},
        {"letter time unreadable: only the days overdue", ladder, {1, std::nullopt}, 48, "L2"},
        {"extreme stored days do not overflow", {rung(1, INT64_MIN), rung(2, INT64_MAX)}, {1, 0}, INT64_MAX, ""},
    };
    // Each candidate has its own pause, so one that is waiting does not block those above it. Five
    // days after level 1, L2 needs 40 - 7 = 33 days but L3 only 10 - 7 = 3, and L3 is chosen. In
    // the last row INT64_MAX - INT64_MIN does not fit in 64 bits; the result must still be no
    // level, not a wrapped, negative pause.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto chosen = select_dunning_level(c.levels, c.sent, c.days);
        if (*c.chosen == '\0')
            EXPECT_FALSE(chosen.has_value());
        else
            EXPECT_EQ(chosen.value().name, c.chosen);
    }
}

// The date is taken as written and the offset is not applied. 23:59:59-05:00 on 1 March is already
// 2 March in UTC, yet it counts as 1 March, giving 15 - 1 = 14 days. A date after today gives a
// negative count instead of zero, and an impossible date such as 30 February gives none.
TEST(DaysSinceLetter, LocalDateOfTheLoggedTime) {
    const Date today{2025, 3, 15};
    const struct {
        const char* sent_at;
        std::optional<std::int64_t> days;
    } cases[] = {
        {"2025-03-15T09:30:00.250+01:00", 0},
        {"2025-03-01T23:59:59-05:00", 14},
        {"2025-03-14 10:00:00", 1},
        {"2025-03-16T00:00:00+00:00", -1},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
        {"2025-02-30T10:00:00+01:00", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent_at);
        EXPECT_EQ(days_since_letter(c.sent_at, today), c.days);
    }
}

// Two levels share ordinal 2. The first in the list is returned even though it is inactive and the
// second is active, so neither the active flag nor the days filter a requested level.
TEST(RequestedLevel, AnyStateButTheOrdinalMustExist) {
    const std::vector<DunningLevel> ladder{rung(1, 7), rung(2, 99, false), rung(2, 0, true, "later")};
    EXPECT_EQ(requested_level(ladder, 2).value().name, "L2");
    EXPECT_FALSE(requested_level(ladder, 9).has_value());
}

// The name is what klant and the salutation are expected to show. The segment matters only to the
// tests that build a whole dunning state.
records::Relation relation(records::DocLang lang, std::string segment = "zakelijk") {
    records::Relation r;
    r.id = "R1";
    r.name = "Jansen";
    r.lang = lang;
    r.segment = std::move(segment);
    return r;
}

TEST(LetterVars, ValuesAndTheCostsSentence) {
    const Invoice inv = invoice(DocKind::invoice, "2025-0001", Date{2025, 2, 1});
    const DunningLevel level = rung(2, 21, true, "Aanmaning");
    const std::optional<records::Relation> en = relation(records::DocLang::en);
    // The order is open amount, costs, interest, total, as the expectations for openstaand,
    // kosten, rente and totaal show.
    const LetterFigures figures{dec("1234.5"), dec("15"), dec("0"), dec("1249.5")};
    const auto vars = dunning_letter_vars({inv, en, -3, figures, level, records::DocLang::en});
    // Eleven keys are looked up below, so this size also proves that there is no further
    // placeholder. A new one needs its own expectation here.
    EXPECT_EQ(vars.size(), 11u);
    EXPECT_EQ(vars.at("klant"), "Jansen");
    EXPECT_EQ(vars.at("factuurnummer"), "2025-0001");
    EXPECT_EQ(vars.at("factuurdatum"), "2025-01-01");
    EXPECT_EQ(vars.at("vervaldatum"), "2025-02-01");
    EXPECT_EQ(vars.at("dagen_te_laat"), "-3");
    EXPECT_EQ(vars.at("openstaand"), "\u20ac 1.234,50");
    EXPECT_EQ(vars.at("kosten"), "\u20ac 15,00");
    EXPECT_EQ(vars.at("rente"), "\u20ac 0,00");
    EXPECT_EQ(vars.at("totaal"), "\u20ac 1.249,50");
    EXPECT_EQ(vars.at("niveau"), "Aanmaning");
    // The sentence carries its own leading space, so an empty one leaves no stray blank in the
    // letter.
    EXPECT_EQ(vars.at("kosten_zin"), " In addition we charge \u20ac 15,00 in costs.");
}

// The amount in the sentence is costs plus interest: 40 + 2.5 gives 42,50. Interest alone is
// enough to produce it, as the row with 0.01 shows, and only a sum of zero leaves it empty.
TEST(LetterVars, CostsSentencePerLanguageAndWhenEmpty) {
    const Invoice inv = invoice(DocKind::invoice, "1", Date{2025, 2, 1});
    const DunningLevel level = rung(1, 0);
    const std::optional<records::Relation> none;
    const struct {
        records::DocLang lang;
        const char* costs;
        const char* interest;
        const char* sentence;
    } cases[] = {
        {records::DocLang::nl, "0", "0.01", " Daarnaast brengen wij \u20ac 0,01 aan kosten in rekening."},
        {records::DocLang::de, "40", "2.5", " Zus\u00e4tzlich berechnen wir \u20ac 42,50 an Kosten."},
        {records::DocLang::fr, "1000", "0", " Nous facturons en outre \u20ac 1.000,00 de frais."},
        {records::DocLang::nl, "0", "0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        // Open amount and total are both 10 in each row, so a sentence derived from their
        // difference would come out empty and fail the first three rows.
        const LetterFigures figures{dec("10"), dec(c.costs), dec(c.interest), dec("10")};
        const auto vars = dunning_letter_vars({inv, none, 0, figures, level, c.lang});
        EXPECT_EQ(vars.at("kosten_zin"), c.sentence);
        EXPECT_EQ(vars.at("klant"), "R1");  // no relation: the invoice's relation id
    }
}

// A letter in another currency names that currency, as the letter's own amount
// table does, not the euro sign.
TEST(LetterVars, OtherCurrencyKeepsItsCode) {
    Invoice inv = invoice(DocKind::invoice, "1", Date{2025, 2, 1});
    inv.currency = "USD";
    const std::optional<records::Relation> none;
    const LetterFigures figures{dec("100"), dec("15"), dec("0"), dec("115")};
    const auto vars = dunning_letter_vars({inv, none, 1, figures, rung(1, 0), records::DocLang::nl});
    EXPECT_EQ(vars.at("openstaand"), "USD  100,00");
    EXPECT_EQ(vars.at("kosten_zin"), " Daarnaast brengen wij USD  15,00 aan kosten in rekening.");
    // The match on EUR is case-sensitive: a lower-case code is printed as it stands, followed by
    // two spaces, and gets no euro sign.
    EXPECT_EQ(letter_money("eur", dec("1")), "eur  1,00");
}

// Subject and body fall back separately. The stored subject is used with its placeholders filled,
// while the stored body holds only blanks and so counts as missing, which brings in the German
// built-in one.
TEST(InvoiceDunning, StoredSubjectWithBuiltInBodyInTheCustomersLanguage) {
    const Invoice inv = invoice(DocKind::invoice, "2025-0007", Date{2025, 2, 1});
    const std::optional<records::Relation> de = relation(records::DocLang::de, "consument");
    // Index 1 is the second default level. The expectations below rely on its name, Aanmaning, and
    // its costs of 15.
    const DunningLevel level = default_dunning_levels("c")[1];
    const std::optional<records::DunningText> stored =
        records::DunningText{"c", 2, "consument", "{niveau} {factuurnummer} {dagen_te_laat}", "  "};
    const Decimal open = dec("100.00");
    const auto state = invoice_dunning({inv, de, level, 30, open, stored}).value();
    EXPECT_EQ(state.segment, "consument");
    EXPECT_EQ(state.lang, records::DocLang::de);
    EXPECT_EQ(state.costs.to_string(), "15");
    // The sum keeps the two decimals of the open amount: 100.00 + 15 gives 115.00, while the costs
    // by themselves print as 15.
    EXPECT_EQ(state.total.to_string(), "115.00");
    EXPECT_EQ(state.subject, "Aanmaning 2025-0007 30");
    EXPECT_TRUE(state.body.starts_with("Sehr geehrte/r Jansen,\n\n")) << state.body;
    EXPECT_NE(state.body.find("betr\u00e4gt \u20ac 100,00. Zus\u00e4tzlich berechnen wir \u20ac 15,00 an Kosten."),
              std::string::npos)
        << state.body;
}

// Three fallbacks apply without a relation: segment zakelijk, Dutch as the language, and the
// invoice's relation id R1 in the salutation. With no stored text, both subject and body are the
// built-in ones.
TEST(InvoiceDunning, WithoutCustomerDutchAndZakelijk) {
    const Invoice inv = invoice(DocKind::invoice, "2025-0007", Date{2025, 2, 1});
    const std::optional<records::Relation> none;
    const std::optional<records::DunningText> no_text;
    const Decimal open = dec("5");
    const auto state = invoice_dunning({inv, none, rung(1, 0, true, "Herinnering"), 3, open, no_text}).value();
    EXPECT_EQ(state.segment, "zakelijk");
    EXPECT_EQ(state.lang, records::DocLang::nl);
    EXPECT_EQ(state.subject, "Herinnering: factuur 2025-0007 (Herinnering)");
    EXPECT_TRUE(state.body.starts_with("Beste R1,")) << state.body;
}

}  // namespace
}  // namespace quorvane::dunning
