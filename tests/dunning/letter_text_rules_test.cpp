// Letter texts: the built-in texts per language, the choice between a stored
// cell and the built-in text field by field, and the one-pass substitution.
#include "dunning/letter_text_rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::dunning {
namespace {

using records::DocLang;

// The sizes are bytes, not characters: the ü and ß that close the German body take two bytes each
// in UTF-8. A change in a built-in wording has to change its count here too. The level name is
// filled in at once, while {factuurnummer} and {klant} stay as placeholders.
TEST(DefaultTexts, SubjectsAndBodiesPerLanguage) {
    const struct {
        DocLang lang;
        const char* subject;
        std::size_t body_bytes;
        const char* body_start;
        const char* body_end;
    } cases[] = {
        {DocLang::nl, "Herinnering: factuur {factuurnummer} (Aanmaning)", 389, "Beste {klant},\n\nUit onze",
         "beschouwen.\n\nMet vriendelijke groet"},
        {DocLang::en, "Reminder: invoice {factuurnummer} (Aanmaning)", 292, "Dear {klant},\n\nOur records",
         "disregard it.\n\nKind regards"},
        {DocLang::de, "Erinnerung: Rechnung {factuurnummer} (Aanmaning)", 382, "Sehr geehrte/r {klant},\n\nunsere",
         "gegenstandslos.\n\nMit freundlichen Gr\u00fc\u00dfen"},
        {DocLang::fr, "Rappel : facture {factuurnummer} (Aanmaning)", 340, "Madame, Monsieur {klant},\n\nSelon",
         "en tenir compte.\n\nCordialement"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        const auto text = default_dunning_texts(c.lang, "Aanmaning");
        EXPECT_EQ(text.subject, c.subject);
        EXPECT_EQ(text.body.size(), c.body_bytes);
        EXPECT_TRUE(text.body.starts_with(c.body_start)) << text.body;
        EXPECT_TRUE(text.body.ends_with(c.body_end)) << text.body;
        // There is no space between the period and {kosten_zin}, so an empty value leaves no stray
        // blank before the paragraph break.
        EXPECT_NE(text.body.find("{openstaand}.{kosten_zin}\n\n"), std::string::npos);
    }
}

// Only subject and body matter to the choice under test; company, ordinal and segment are fixed
// filler.
records::DunningText cell(const std::string& subject, const std::string& body) {
    return records::DunningText{"c", 1, "*", subject, body};
}

// Blank covers tabs, newlines and the no-break space U+00A0, not just an empty string. A field
// that is not blank is taken as stored, with its outer spaces and its placeholders.
TEST(TextChoice, EachBlankFieldFallsBackOnItsOwn) {
    const auto built_in = default_dunning_texts(DocLang::en, "L");
    const struct {
        const char* label;
        std::optional<records::DunningText> stored;
        std::string subject;
        std::string body;
    } cases[] = {
        {"no cell", std::nullopt, built_in.subject, built_in.body},
        {"both blank", cell(" \t", "\u00a0\n"), built_in.subject, built_in.body},
        {"subject only", cell("  Eigen {niveau} ", ""), "  Eigen {niveau} ", built_in.body},
        {"body only", cell("", "Tekst"), built_in.subject, "Tekst"},
        {"both", cell("S", "B"), "S", "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto text = dunning_text_for(c.stored, DocLang::en, "L");
        EXPECT_EQ(text.subject, c.subject);
        EXPECT_EQ(text.body, c.body);
    }
}

// A name runs from an opening brace to the next closing one, so "{a{klant}" asks for "a{klant",
// which is unknown and stays as written. Inserted values are not scanned again: {loop} yields the
// literal {klant}, not ACME, so a customer's name cannot pull in another variable.
TEST(RenderText, OnePassLeftToRight) {
    const LetterVars vars{{"klant", "ACME"}, {"loop", "{klant}"}};
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Beste {klant},", "Beste ACME,"},
        {"{onbekend}", "{onbekend}"},
        {"{Klant}", "{Klant}"},
        {"{klant", "{klant"},
        {"a {klant} b {klant", "a ACME b {klant"},
        {"{}", "{}"},
        {"{{klant}}", "{{klant}}"},
        {"{a{klant}", "{a{klant}"},
        {"{loop}", "{klant}"},
        {"zonder haken", "zonder haken"},
        {"", ""},
        {"}{klant}{", "}ACME{"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(render_dunning_text(c.in, vars), c.out);
    }
}

}  // namespace
}  // namespace quorvane::dunning
