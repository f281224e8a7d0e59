/*
 * Checks the small rules a document's layout rests on: reading the layout and colour settings,
 * cleaning and shortening text, placing an amount, ending header text, and choosing labels. The
 * tests share no state, so they can run in any order. The longer ones walk a table of inputs with
 * expected results, so a new case is one more row. Settings that can't be read are expected to
 * give a default, not an error.
 */
#include "documents/layout_rules.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/sample_values.hpp"

namespace quorvane::documents {
namespace {

using records::DocKind;
using records::DocLang;
using records::VatTreatment;
using testing::repeated;

// Two spellings, "classic" and "klassiek", lead to the same value. A near miss such as "klassik"
// is not corrected: it falls back to modern, just as an empty setting does.
TEST(ParsePdfLayout, TrimsAndIgnoresCase) {
    EXPECT_EQ(parse_pdf_layout(" Classic "), PdfLayout::klassiek);
    EXPECT_EQ(parse_pdf_layout("KLASSIEK"), PdfLayout::klassiek);
    EXPECT_EQ(parse_pdf_layout("Compact"), PdfLayout::compact);
    EXPECT_EQ(parse_pdf_layout("modern"), PdfLayout::modern);
    EXPECT_EQ(parse_pdf_layout("klassik"), PdfLayout::modern);
    EXPECT_EQ(parse_pdf_layout(""), PdfLayout::modern);
}

TEST(ParseAccentColor, SixHexDigitsElseTheDefault) {
    // The same colour as 2563EB in hex: 0x25 is 37, 0x63 is 99 and 0xEB is 235.
    const Rgb blue{37, 99, 235};
    EXPECT_EQ(parse_accent_color("#2563EB"), blue);
    EXPECT_EQ(parse_accent_color("2563eb"), blue);
    EXPECT_EQ(parse_accent_color("  ##2563eb  "), blue);
    EXPECT_EQ(parse_accent_color("##ff0000"), (Rgb{255, 0, 0}));
    // The digit count is strict after the hash signs are gone: three digits are not expanded and
    // eight are not cut to six, so both give the default.
    EXPECT_EQ(parse_accent_color("#fff"), default_accent);
    EXPECT_EQ(parse_accent_color("#ff000000"), default_accent);
    EXPECT_EQ(parse_accent_color("#gg0000"), default_accent);
    EXPECT_EQ(parse_accent_color(""), default_accent);
}

TEST(CurrencyPrefix, EuroSignOnlyForExactlyEur) {
    EXPECT_EQ(currency_prefix("EUR"), "€");
    // A code other than exactly "EUR" is kept in its own case and gets a trailing space to part it
    // from the amount; the euro sign gets none.
    EXPECT_EQ(currency_prefix("eur"), "eur ");
    EXPECT_EQ(currency_prefix("USD"), "USD ");
}

TEST(PrintableText, DropsNoncharactersAndReplacesIllFormedBytes) {
    struct Case {
        const char* in;
        const char* out;
    };
    // U+FDD0 to U+FDEF and the last two code points of a plane are dropped, while their neighbours
    // U+FDCF and U+FDF0 stay. A byte that is not UTF-8 leaves a visible U+FFFD instead of
    // vanishing, and a U+FFFD already in the text is kept.
    const Case cases[] = {
        {"Name\uFFFEX", "NameX"},
        {"Name\uFDD0X", "NameX"},
        {"Name\uFDEFX", "NameX"},
        {"Name\uFFFFX", "NameX"},
        {"Name\U0001FFFEX", "NameX"},
        {"Name\U0010FFFFX", "NameX"},
        {"\uFDCF \uFDF0 \uFFFD \u20AC \U0001F600", "\uFDCF \uFDF0 \uFFFD \u20AC \U0001F600"},
        {"bad \xff byte", "bad \uFFFD byte"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(printable_text(c.in), c.out) << c.in;
}

TEST(PrintableText, DrawsControlsAsNothingAndKeepsThirtyMarksInARow) {
    using namespace std::string_literals;
    const std::string diaeresis = "\u0308";
    // The inputs are std::string, with the s suffix on the first, because a plain C string would
    // end at its NUL. That literal is also split after \x01, or the following c would be read as
    // another hex digit. The limit counts marks across whatever doesn't end the run: with 20
    // marks, a format character and 20 more, the second group keeps 10. Three mixed marks repeated
    // 20 times make 60, so 10 repeats remain. Jamo and joined emoji are not counted as marks.
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"NUL, C0, DEL and C1", "a\0b\x01" "c\td\ne\rf\x1bg\x7fh\u0085i\u009fj"s, "abcdefghij"},
        {"next to the controls", "\u00A0 \u00A1 ~", "\u00A0 \u00A1 ~"},
        {"30 marks", "x" + repeated(diaeresis, 30) + "y", "x" + repeated(diaeresis, 30) + "y"},
        {"31 marks", "x" + repeated(diaeresis, 31) + "y", "x" + repeated(diaeresis, 30) + "y"},
        {"100,000 marks", "x" + repeated(diaeresis, 100'000), "x" + repeated(diaeresis, 30)},
        {"each run its own", repeated("x" + repeated(diaeresis, 40), 3), repeated("x" + repeated(diaeresis, 30), 3)},
        {"marks of class 0 (Devanagari u)", "\u0915" + repeated("\u0941", 40), "\u0915" + repeated("\u0941", 30)},
        {"marks of classes mixed", "x" + repeated("\u0301\u0941\u034F", 20), "x" + repeated("\u0301\u0941\u034F", 10)},
        {"a dropped control parts no marks", "x" + repeated(diaeresis, 20) + '\x01' + repeated(diaeresis, 20),
         "x" + repeated(diaeresis, 30)},
        {"nor do format characters", "x" + repeated(repeated(diaeresis, 20) + "\u200C\u200B\u200E\u00AD", 2),
         "x" + repeated(diaeresis, 20) + "\u200C\u200B\u200E\u00AD" + repeated(diaeresis, 10) + "\u200C\u200B\u200E\u00AD"},
        {"nor unassigned code points", "x" + repeated(diaeresis, 20) + "\uFFF0\U000E0FFF" + repeated(diaeresis, 20),
         "x" + repeated(diaeresis, 20) + "\uFFF0\U000E0FFF" + repeated(diaeresis, 10)},
        {"a blank ends a run", "x" + repeated(diaeresis, 30) + " " + repeated(diaeresis, 30),
         "x" + repeated(diaeresis, 30) + " " + repeated(diaeresis, 30)},
        {"Arabic with its vowel marks", "\u0628" + repeated("\u064E", 31) + " \u0628\u0650\u0633\u0652\u0645\u0650",
         "\u0628" + repeated("\u064E", 30) + " \u0628\u0650\u0633\u0652\u0645\u0650"},
        {"Hebrew with its points", "\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD", "\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD"},
        {"Hangul jamo", repeated("\u1100", 40) + repeated("\u1161", 40), repeated("\u1100", 40) + repeated("\u1161", 40)},
        {"a chain of joined emoji", repeated("\U0001F468\u200D", 40) + "\U0001F467",
         repeated("\U0001F468\u200D", 40) + "\U0001F467"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printable_text(c.in), c.out);
    }
}

TEST(TruncateWithEllipsis, CountsCharactersNotBytes) {
    const std::string s53(53, 'a');
    // The ellipsis counts towards the limit: 53 characters with a limit of 52 become 51 and the
    // ellipsis, while exactly 52 stay whole.
    EXPECT_EQ(truncate_with_ellipsis(s53, 52), std::string(51, 'a') + "…");
    EXPECT_EQ(truncate_with_ellipsis(std::string(52, 'a'), 52), std::string(52, 'a'));
    // Each é takes two bytes in UTF-8, so a cut by bytes would come far too early or split a
    // letter.
    std::string accents;
    for (int i = 0; i < 53; ++i) accents += "é";
    std::string expected;
    for (int i = 0; i < 51; ++i) expected += "é";
    EXPECT_EQ(truncate_with_ellipsis(accents, 52), expected + "…");
    EXPECT_EQ(truncate_with_ellipsis(std::string(100, 'x'), 96), std::string(95, 'x') + "…");
}

TEST(PlaceAmount, AtItsColumnElseEndingByItsEndElseSmallerDownToSixPoints) {
    // A column at 130 mm that ends at 153 mm; the text to its left ends (with the gap) at 114 mm.
    const struct {
        float mm_per_point;  // the amount's width at 1 pt
        AmountPlace place;
    } cases[] = {
        {2, {130, 9}},     // 18 mm: fits
        {3, {126, 9}},     // 27 mm: ends at 153, clear of the text
        {5, {114, 7.8F}},  // 45 mm: would reach the text, so 39 mm wide
        {10, {93, 6}},     // 90 mm: even at 6 pt it reaches the text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mm_per_point);
        // The callback gives the width in mm at a font size; the numbers are the starting size,
        // the column, its end and the end of the text to the left. At 5 mm per point the amount
        // would start at 153 - 45 = 108, before 114, so the size becomes 39 / 5 = 7.8. At 10 that
        // would give 3.9, so it stops at 6 and starts at 153 - 60 = 93.
        const auto place = place_amount([&](float size) { return size * c.mm_per_point; }, 9, 130, 153, 114);
        EXPECT_NEAR(place.x, c.place.x, 0.01);
        EXPECT_NEAR(place.size, c.place.size, 0.01);
    }
}

TEST(HeaderTextEnd, BesideTheDataColumnElseBesideTheLogoElseTheMargin) {
    // A band is a vertical stretch, bottom first. Text is narrowed only when it really overlaps
    // one: 261.5 to 265 passes the logo's bottom at 264.5, whereas 257 to 264.5 merely touches
    // both bands and keeps the full 190.
    const Band data{226, 257};
    const Band logo{264.5F, 287};
    const struct {
        Band text;
        std::optional<Band> logo;
        float end;
    } cases[] = {
        {{283.8F, 289.6F}, logo, 148},  // the company name beside the logo
        {{283.8F, 289.6F}, std::nullopt, 190},
        {{261.5F, 265}, logo, 148},     // reaching the logo's bottom edge
        {{257.3F, 260.8F}, logo, 190},  // between the logo and the title
        {{257, 264.5F}, logo, 190},     // touching both, meeting neither
        {{253.1F, 256.6F}, logo, 128},  // beside the title
        {{200, 223}, logo, 190},        // below the data rows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.bottom);
        EXPECT_EQ(header_text_end(c.text, data, c.logo), c.end);
    }
}

TEST(VatRateLabel, DutchInEveryLanguage) {
    EXPECT_EQ(vat_rate_label(VatTreatment::standard), "21%");
    EXPECT_EQ(vat_rate_label(VatTreatment::reduced), "9%");
    EXPECT_EQ(vat_rate_label(VatTreatment::zero), "0%");
    EXPECT_EQ(vat_rate_label(VatTreatment::exempt), "vrij");
    EXPECT_EQ(vat_rate_label(VatTreatment::reverse), "verlegd");
}

TEST(LabeledLines, TrimmedValueAfterTheLabel) {
    std::vector<std::string> lines;
    push_labeled_line(lines, "BTW: ", "  NL1  ");
    // A blank value adds no line at all, so its label doesn't appear alone.
    push_labeled_line(lines, "IBAN: ", "   ");
    push_labeled_line(lines, "", " Kerkstraat ");
    EXPECT_EQ(lines, (std::vector<std::string>{"BTW: NL1", "Kerkstraat"}));
    // Unlike the labeled lines, the entries kept here are not trimmed: " a " keeps its spaces.
    EXPECT_EQ(collect_nonblank_lines({" a ", "  ", "b"}), (std::vector<std::string>{" a ", "b"}));
}

// The labels depend on the language alone, so a quote still has a row called "Invoice number"
// under its own title.
TEST(Labels, TitleFollowsTheKindRowsStayInvoiceWords) {
    EXPECT_EQ(document_title(DocKind::quote, DocLang::en), "Quote");
    EXPECT_EQ(document_labels(DocLang::en).number, "Invoice number");
    EXPECT_EQ(document_title(DocKind::credit_note, DocLang::fr), "Avoir");
    EXPECT_EQ(document_labels(DocLang::fr).number, "Numéro de facture");
    EXPECT_EQ(document_title(DocKind::order, DocLang::de), "Auftragsbestätigung");
}

}  // namespace
}  // namespace quorvane::documents
