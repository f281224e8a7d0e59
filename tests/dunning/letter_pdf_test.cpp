// The built-in dunning letter drawn from ready input, checked with poppler and
// qpdf: the wrapping of its text, labels per language, the amount table, the
// place of the addressee, page changes and the layouts' colours.
#include "dunning/letter_pdf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/utf8.hpp"
#include "common/white_space.hpp"
#include "dunning/letter_pdf_rules.hpp"
#include "support/pdf_tools.hpp"
#include "support/sample_values.hpp"
#include "support/text_lines.hpp"

namespace quorvane::dunning {
namespace {

using documents::parse_accent_color;
using documents::PdfAppearance;
using documents::PdfLayout;
using records::DocLang;
using testing::count_of;
using testing::line_with;
using testing::PdfFile;

using quorvane::testing::dec;

// The PDF file of a drawing that must succeed.
std::string letter_pdf_of(const LetterPdfInput& in, const PdfAppearance& look) {
    // EXPECT does not stop the test. If the drawing fails, its error is printed and an empty
    // string goes on to the caller, whose own checks then fail as well.
    auto pdf = render_dunning_letter_pdf(in, look);
    EXPECT_TRUE(pdf.has_value()) << (pdf ? "" : pdf.error());
    return pdf.value_or("");
}

// The base letter that the tests copy and change. Costs and interest are zero, so it prints the
// shortest amount table, and the total equals the outstanding amount. A test that sets costs or
// interest has to set the total too, because nothing here adds them up.
LetterPdfInput sample_letter() {
    LetterPdfInput in;
    in.company_name = "Mijn bedrijf";
    in.company_lines = {"Kerkstraat 12", "1234 AB Utrecht"};
    in.recipient_name = "Jansen";
    in.recipient_lines = {"Dorpsstraat 1", "1234 AB Utrecht"};
    in.date = "2025-07-10";
    in.subject = "Herinnering: factuur 2024-0007 (Betalingsherinnering)";
    in.body = "Beste Jansen,\n\nFactuur 2024-0007 staat nog open.\n\nMet vriendelijke groet";
    in.invoice_number = "2024-0007";
    in.invoice_date = "2024-05-01";
    in.due_date = "2024-05-31";
    in.currency = "EUR";
    in.outstanding = dec("1210.00");
    in.costs = dec("0");
    in.interest = dec("0");
    in.total = dec("1210.00");
    return in;
}

// Counts characters by dropping the bytes of one decoded character at a time. The "é" counts as
// one although it takes two bytes, which is how the line limit counts too.
std::size_t chars(const std::string& text) {
    std::size_t n = 0;
    for (std::string_view rest = text; !rest.empty(); rest.remove_prefix(decode_utf8(rest).length)) ++n;
    return n;
}

TEST(WrapLetterBody, ParagraphsGapsAndLongWords) {
    std::string paragraph;
    while (paragraph.size() < 250) paragraph += "woord" + std::to_string(paragraph.size() % 10) + " ";
    // The loop adds seven characters a turn and stops at 252, so the cut to 250 takes the last
    // digit and blank off. What remains is 35 words of six letters and one of five.
    paragraph.resize(250);
    const auto wrapped = wrap_letter_body("Beste klant,\n\n" + paragraph);
    // Thirteen words with their blanks take 13 * 7 - 1 = 90 characters, and a fourteenth would
    // make 97, over the limit of 95. The 36 words therefore fill lines of 13, 13 and 10, and with
    // the greeting and the empty line that makes five.
    ASSERT_EQ(wrapped.size(), 5u);
    EXPECT_EQ(wrapped[0], "Beste klant,");
    EXPECT_EQ(wrapped[1], "");
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_LE(chars(wrapped[i]), 95u) << wrapped[i];
        EXPECT_GE(chars(wrapped[i]), 1u);
    }
    // Nothing is lost: the words come back in order with one blank between them.
    EXPECT_EQ(wrapped[2] + " " + wrapped[3] + " " + wrapped[4],
              std::string(trim_white_space(paragraph)));

    const std::string long_word(200, 'x');
    // A single word over the limit is not broken here but keeps a line to itself. The cut to the
    // width of the page comes later, when the letter is drawn.
    EXPECT_EQ(wrap_letter_body(long_word), std::vector<std::string>{long_word});
    // The long word neither joins the line before it nor lets the next word on to its own.
    EXPECT_EQ(wrap_letter_body("a " + long_word + " b"), (std::vector<std::string>{"a", long_word, "b"}));
}

TEST(WrapLetterBody, WhiteSpaceAndLineEnds) {
    // CR LF counts as one line end. A run of white space within a line becomes one blank and
    // disappears at either end, and the no-break space and the em space count as white space too.
    // A line feed at the very end leaves an empty last line, and an empty body still gives one
    // line, not zero.
    const struct {
        const char* body;
        std::vector<std::string> lines;
    } cases[] = {
        {"een\r\ntwee\r\n\r\ndrie", {"een", "twee", "", "drie"}},
        {"een\ntwee\n\ndrie", {"een", "twee", "", "drie"}},
        {"  veel \t  ruimte\t", {"veel ruimte"}},
        {"slot\n", {"slot", ""}},
        {"", {""}},
        {"a\u00a0b\u2003c", {"a b c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(wrap_letter_body(c.body), c.lines);
    }
    // 95 characters fit on one line, 96 do not.
    const std::string w47(47, 'a');
    // Two words of 47 and one blank make exactly 95. The next line adds one letter and so needs a
    // second line.
    EXPECT_EQ(wrap_letter_body(w47 + " " + w47).size(), 1u);
    EXPECT_EQ(wrap_letter_body(w47 + " " + w47 + "b").size(), 2u);
    // Characters are counted, not bytes.
    const std::string e47 = [] {
        std::string s;
        for (int i = 0; i < 47; ++i) s += "é";
        return s;
    }();
    // The line is 94 + 1 + 94 = 189 bytes long but has 95 characters, so it must stay whole.
    EXPECT_EQ(wrap_letter_body(e47 + " " + e47).size(), 1u);
}

TEST(DunningLetterPdf, ShowsTheLetterAndPassesQpdf) {
    PdfFile file(letter_pdf_of(sample_letter(), PdfAppearance{}));
    // A letter whose text can be read may still have a damaged structure, so the file itself is
    // checked before its contents.
    EXPECT_EQ(file.check().status, 0) << file.check().out;
    EXPECT_EQ(file.pages(), 1);
    const std::string text = file.text();
    for (const char* part : {"Mijn bedrijf", "Kerkstraat 12", "Datum: 2025-07-10", "Jansen", "Dorpsstraat 1",
                             "Betreft: Herinnering: factuur 2024-0007 (Betalingsherinnering)", "Beste Jansen,",
                             "Factuur 2024-0007 staat nog open.", "Factuur 2024-0007 (vervallen 2024-05-31)",
                             "Openstaand bedrag", "€ 1.210,00", "Te voldoen"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    // Costs and interest of zero print no rows; the issue date is not printed.
    EXPECT_EQ(text.find("Incassokosten"), std::string::npos);
    EXPECT_EQ(text.find("Rente"), std::string::npos);
    EXPECT_EQ(text.find("2024-05-01"), std::string::npos);
}

// The test string is written in pieces because a hex escape takes in each hex digit that follows:
// "\x01c" would be one character and the c would be lost. The s suffix keeps what comes after the
// zero byte, where a plain C string would end.
TEST(DunningLetterPdf, ControlsAreDrawnAsNothingAndTheTextGoesOn) {
    using namespace std::string_literals;
    // In the body a line feed starts a line and the white-space controls part words.
    const std::string controlled = "a\0b\x01" "c\x1b" "d\x7f" "e\u009f" "f"s;
    auto in = sample_letter();
    // The controls sit in the middle of the text, so an output cut off at one of them would lose
    // the letters behind it. What is expected is "Jansen" followed by "abcdef" without gaps.
    in.recipient_name = "Jansen" + controlled;
    in.recipient_lines.back() = "1234 AB " + controlled;
    in.subject = "Herinnering " + controlled;
    in.body = "Beste " + controlled + ",\n\nFactuur 2024-0007 staat nog open.\n\nMet vriendelijke groet";
    PdfFile file(letter_pdf_of(in, PdfAppearance{}));
    const std::string text = file.text();
    for (const char* part : {"Jansenabcdef", "1234 AB abcdef", "Betreft: Herinnering abcdef", "Beste abcdef,",
                             "Factuur 2024-0007 staat nog open.", "Met vriendelijke groet", "Te voldoen"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

TEST(DunningLetterPdf, LabelsInEveryLanguage) {
    // The order of the parts matters: the loop below takes numbers 3 to 6 as the labels of the
    // outstanding amount, the costs, the interest and the total.
    const struct {
        DocLang lang;
        std::vector<std::string> parts;
    } cases[] = {
        {DocLang::nl, {"Datum:", "Betreft:", "Factuur 2024-0007 (vervallen 2024-05-31)", "Openstaand bedrag",
                       "Incassokosten", "Rente", "Te voldoen"}},
        {DocLang::en, {"Date:", "Subject:", "Invoice 2024-0007 (due 2024-05-31)", "Outstanding amount",
                       "Collection costs", "Interest", "Total to pay"}},
        {DocLang::de, {"Datum:", "Betreff:", "Rechnung 2024-0007 (fällig 2024-05-31)", "Offener Betrag",
                       "Inkassokosten", "Zinsen", "Zu zahlen"}},
        {DocLang::fr, {"Date:", "Objet:", "Facture 2024-0007 (échéance 2024-05-31)", "Montant dû",
                       "Frais de recouvrement", "Intérêts", "Total à payer"}},
    };
    for (const auto& c : cases) {
        auto in = sample_letter();
        in.lang = c.lang;
        // Costs and interest must be above zero here, or their rows and labels would not be
        // printed. The total is 1210.00 + 181.50 + 10.61 = 1402.11.
        in.costs = dec("181.50");
        in.interest = dec("10.61");
        in.total = dec("1402.11");
        const std::string text = PdfFile(letter_pdf_of(in, PdfAppearance{})).text();
        SCOPED_TRACE(c.parts.back());
        for (const auto& part : c.parts) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        // Each label on the line of its amount, clear of it.
        const std::pair<std::string, std::string> rows[] = {
            {c.parts[3], "€ 1.210,00"}, {c.parts[4], "€ 181,50"}, {c.parts[5], "€ 10,61"}, {c.parts[6], "€ 1.402,11"}};
        // The amounts are expected in the same notation in each language, with a point for
        // thousands and a comma for decimals. Only the labels change.
        for (const auto& [label, amount] : rows)
            EXPECT_NE(line_with(text, label).find(amount), std::string::npos) << label << "\n" << text;
    }
}

TEST(DunningLetterPdf, AmountTableRowsCurrencyAndEmptyDueDate) {
    auto in = sample_letter();
    // Whether a row is printed depends on the exact value and not on the rounded one. Costs of -5
    // print none, while interest of 0.004 is above zero and gets its row, although it then reads
    // 0,00.
    in.costs = dec("-5");
    in.interest = dec("0.004");
    in.currency = "USD";
    // An empty due date does not remove the bracketed part. The label and its blank stay, as the
    // last check of this test shows.
    in.due_date = "";
    // The exact sum is 1210.00 - 5 + 0.004 = 1205.004, and it is rounded to two decimals when
    // printed.
    in.total = dec("1205.004");
    const std::string text = PdfFile(letter_pdf_of(in, PdfAppearance{})).text();
    EXPECT_EQ(text.find("Incassokosten"), std::string::npos);  // negative costs print no row
    // The prefix "USD " and the separating blank: two blanks in the PDF, one after pdftotext.
    EXPECT_NE(line_with(text, "Rente").find("USD 0,00"), std::string::npos) << text;
    EXPECT_NE(line_with(text, "Openstaand bedrag").find("USD 1.210,00"), std::string::npos);
    EXPECT_NE(line_with(text, "Te voldoen").find("USD 1.205,00"), std::string::npos);
    EXPECT_NE(text.find("Factuur 2024-0007 (vervallen )"), std::string::npos) << text;
}

TEST(DunningLetterPdf, AddresseeLevelWithTheDateUnlessTheLetterheadIsLong) {
    const std::string two = PdfFile(letter_pdf_of(sample_letter(), PdfAppearance{})).text();
    // pdftotext puts words at the same height on one line, so finding the name on the date's line
    // shows that the two stand level.
    EXPECT_NE(line_with(two, "Datum: 2025-07-10").find("Jansen"), std::string::npos) << two;

    auto in = sample_letter();
    // Twelve lines replace the usual two. A letterhead this long reaches past the addressee's
    // usual place, so the name no longer shares a line with the date but must still be printed.
    in.company_lines.assign(12, "Regel van het briefhoofd");
    const std::string twelve = PdfFile(letter_pdf_of(in, PdfAppearance{})).text();
    EXPECT_EQ(line_with(twelve, "Datum: 2025-07-10").find("Jansen"), std::string::npos) << twelve;
    EXPECT_NE(twelve.find("Jansen"), std::string::npos);
}

TEST(DunningLetterPdf, LongBodyRunsOverPagesWithTheTableAndFooterOnce) {
    auto in = sample_letter();
    in.body.clear();
    // With its number and 80 letters the longest line has 90 characters, so the limit of 95 does
    // not wrap any of them. The 120 lines are more than one page can take.
    for (int i = 0; i < 120; ++i) in.body += "Regel " + std::to_string(i) + " " + std::string(80, 'x') + "\n";
    PdfAppearance look;
    // The blanks around the footer are there on purpose. The checks below look for the text
    // between them.
    look.footer = "  KvK 123  ";
    PdfFile file(letter_pdf_of(in, look));
    EXPECT_EQ(file.check().status, 0);
    ASSERT_GE(file.pages(), 2);
    const std::string text = file.text();
    // The subject and the table belong to the letter and not to each page, so each must appear
    // once however many pages there are.
    EXPECT_EQ(count_of(text, "Te voldoen"), 1);
    EXPECT_EQ(count_of(text, "Betreft:"), 1);
    // The blank after the number ties the match to this line, which is the last one of the body.
    // Finding it shows that the text was not cut off at a page change.
    EXPECT_EQ(count_of(text, "Regel 119 "), 1);
    // The footer is expected on the last page and not on the first, so it is no running footer.
    EXPECT_EQ(file.page_text(1).find("KvK 123"), std::string::npos);
    const std::string last = file.page_text(file.pages());
    EXPECT_NE(last.find("KvK 123"), std::string::npos);
    EXPECT_NE(last.find("Te voldoen"), std::string::npos);
}

TEST(DunningLetterPdf, LayoutsColourSubjectTotalAndRules) {
    PdfAppearance klassiek;
    klassiek.layout = PdfLayout::klassiek;
    const auto plain = PdfFile(letter_pdf_of(sample_letter(), klassiek)).uncompressed();
    // These are the default accent's parts divided by 255: 37, 99 and 235. Klassiek must not use
    // the colour at all, so it is searched for without an operator behind it.
    EXPECT_EQ(plain.find("0.145098 0.388235 0.921569"), std::string::npos);
    const auto modern = PdfFile(letter_pdf_of(sample_letter(), PdfAppearance{})).uncompressed();
    // The drawing commands can be searched as text only after the streams are uncompressed. In PDF
    // "rg" sets the colour for filling, which includes text, and "RG" the colour for lines.
    EXPECT_NE(modern.find("0.145098 0.388235 0.921569 rg"), std::string::npos);
    PdfAppearance red;
    red.accent = parse_accent_color("ff0000");
    red.layout = PdfLayout::compact;
    const auto compact = PdfFile(letter_pdf_of(sample_letter(), red)).uncompressed();
    EXPECT_NE(compact.find("1 0 0 rg"), std::string::npos);
    // Compact has to use the accent for lines as well as for fills, so both operators are looked
    // for.
    EXPECT_NE(compact.find("1 0 0 RG"), std::string::npos);
}

// Texts longer than the page allows, in every place of the letter.
LetterPdfInput long_letter() {
    // Many of the texts are made of W or M, which are among the widest letters, so a text can be
    // too wide for the page while its number of characters is still small.
    auto in = sample_letter();
    in.company_name = "Bakkerij en Banketbakkerij Van der Westhuizen-Oosterbroek B.V.";
    in.company_lines = {"Industrieweg 1234567, Bedrijventerrein De Lange Akkers Noord-Oost"};
    in.recipient_name = "Stichting Woningcorporatie Hoogheemraadschap Zuid-Hollandse Eilanden en Omstreken";
    in.recipient_lines = {std::string(70, 'W')};
    in.date = "2025-07-10 " + std::string(40, 'W');
    in.subject = "Tweede herinnering: factuur 2024-0007 van de bestelling van de afdeling inkoop " + std::string(30, 'W');
    // The 94 W's stay within the limit of 95 characters but are far wider than ordinary text of
    // that length. The 200 M's are over the limit as one word, so both ways of being too long
    // occur in one body.
    in.body = "Beste klant,\n\n" + std::string(94, 'W') + "\n" + std::string(200, 'M') + "\n" +
              "Wij verzoeken u vriendelijk doch dringend het openstaande bedrag binnen veertien dagen over te maken.";
    in.invoice_number = "2024-0007-" + std::string(40, 'W');
    in.costs = dec("181.50");
    in.interest = dec("10.61");
    in.outstanding = dec("1234567890.12");
    // The total is 1234567890.12 + 181.50 + 10.61, so the four rows of the table agree with each
    // other.
    in.total = dec("1234568082.23");
    return in;
}

TEST(DunningLetterPdfPlacing, NoWordOverlapsAnotherOrLeavesThePage) {
    PdfAppearance look;
    // The footer ends in a run of 60 W's without a blank, a word that is very wide in itself.
    look.footer = "Bakkerij Van der Westhuizen-Oosterbroek B.V., KvK 12345678, " + std::string(60, 'W');
    for (const auto layout : {PdfLayout::modern, PdfLayout::klassiek, PdfLayout::compact})
        for (const auto lang : {DocLang::nl, DocLang::en, DocLang::de, DocLang::fr})
            for (const bool long_texts : {false, true}) {
                // The loops draw 3 * 4 * 2 = 24 letters, and without the trace a fault would not
                // tell which of them it belongs to.
                SCOPED_TRACE(::testing::Message() << (long_texts ? "long" : "sample") << ", layout "
                                                  << static_cast<int>(layout) << ", language " << static_cast<int>(lang));
                auto in = long_texts ? long_letter() : sample_letter();
                in.lang = lang;
                look.layout = layout;
                PdfFile file(letter_pdf_of(in, look));
                // Each fault is added as a failure of its own and the loop goes on, so one run
                // shows the faults of all combinations.
                for (const auto& fault : file.placing_faults()) ADD_FAILURE() << fault;
            }
}

TEST(DunningLetterPdfPlacing, WideAmountsEndByTheRightMarginClearOfTheirLabels) {
    // PDF measures in points of 1/72 inch, so one millimetre is 72 / 25.4 = 2.834646 points.
    constexpr double pt_per_mm = 2.834646;
    // In the second case the outstanding amount, the costs and the interest add up to the total:
    // 999999999999807.88 + 181.50 + 10.61 = 999999999999999.99. In the first they do not, which
    // does no harm because the drawing prints the amounts it is given.
    const struct {
        const char* outstanding;
        const char* total;
    } cases[] = {
        {"18593861.09", "18593861.09"},
        {"999999999999807.88", "999999999999999.99"},
    };
    for (const auto lang : {DocLang::nl, DocLang::fr})
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.total << ", language " << static_cast<int>(lang));
            auto in = sample_letter();
            in.lang = lang;
            in.outstanding = dec(c.outstanding);
            in.costs = dec("181.50");
            in.interest = dec("10.61");
            in.total = dec(c.total);
            const auto pdf = letter_pdf_of(in, {});
            if (const char* dir = std::getenv("QV_KEEP_PDF"))
                std::ofstream(std::string(dir) + "/letter-" + c.total + ".pdf") << pdf;
            PdfFile file(pdf);
            // The table's right edge is 190 mm from the left side of the page, and the helper
            // expects it in points.
            for (const auto& fault : file.line_faults(190 * pt_per_mm)) ADD_FAILURE() << fault;
            EXPECT_TRUE(file.placing_faults().empty());
            // Every amount stands whole on its label's line, at least 2 mm after it.
            const auto& labels = letter_labels(lang);
            // The labels come from the same table the drawing uses, so a changed wording does not
            // break this test. LabelsInEveryLanguage is the one that fixes the words.
            const std::pair<std::string_view, const char*> rows[] = {{labels.outstanding, c.outstanding},
                                                                     {labels.costs, "181.50"},
                                                                     {labels.interest, "10.61"},
                                                                     {labels.total, c.total}};
            const auto lines = file.lines();
            for (const auto& [label, amount] : rows) {
                // The expected text comes from the page builder itself. This test is thus about
                // the place and the wholeness of the amount and would not notice a change in its
                // notation.
                const std::string money = documents::PdfPageBuilder("€", {}).money_text(dec(amount));
                const auto line = std::find_if(lines.begin(), lines.end(), [&](const auto& l) {
                    return l.text().find(std::string(label) + " " + money) != std::string::npos;
                });
                // The checks below read through this iterator, so the test has to stop here when
                // the row is not found.
                ASSERT_NE(line, lines.end()) << label << " " << money;
                const auto euro =
                    std::find_if(line->words.begin(), line->words.end(), [](const auto& w) { return w.text == "€"; });
                // The distance is measured from the word before the euro sign, so there must be
                // one.
                ASSERT_NE(euro, line->words.begin());
                // The gap runs from the right edge of the label's last word to the left edge of
                // the euro sign. The limit is 1.99 and not 2 so that rounded coordinates do not
                // fail a gap of 2 mm.
                EXPECT_GE((euro->x_min - std::prev(euro)->x_max) / pt_per_mm, 1.99) << line->text();
            }
        }
}

TEST(DunningLetterPdfPlacing, LongWordsOfTheBodyAreBrokenNotLost) {
    const auto in = long_letter();
    const auto pdf = letter_pdf_of(in, {});
    // Set QV_KEEP_PDF to a directory to keep the file for a look.
    if (const char* dir = std::getenv("QV_KEEP_PDF")) std::ofstream(std::string(dir) + "/long-letter.pdf") << pdf;
    // The words are joined without blanks, so the pieces of a word broken over several lines
    // become one run again. A missing or doubled piece elsewhere in the text would not disturb
    // that run.
    std::string words;
    for (const auto& w : PdfFile(pdf).words()) words += w.text;
    // The 200 M's stand on more than one line, and all of them are there.
    EXPECT_NE(words.find(std::string(200, 'M')), std::string::npos) << words;
    EXPECT_NE(words.find(std::string(94, 'W')), std::string::npos);
    // The words "over te maken." have lost their blanks in the joining, hence this spelling. They
    // end the body, so they show that the text after the broken words is there too.
    EXPECT_NE(words.find("overtemaken."), std::string::npos);
}

// The legal lines of a company as one footer: about 190 characters, two lines at 8 pt.
const std::string legal_footer =
    "Groothandel Van der Berg B.V. · Industrieweg 14, 3542 AD Utrecht · KvK 30123456 · BTW NL812345678B01 · "
    "IBAN NL91ABNA0417164300 · Op al onze leveringen zijn de algemene voorwaarden van toepassing";

// Three lines at 8 pt.
const std::string three_line_footer =
    legal_footer + " · Kantoor open van maandag tot en met vrijdag, 8.30 tot 17.00 uur";

// The footer's lines on the last page, from the top down.
std::string footer_of(const PdfFile& file) { return PdfFile::joined(file.lines_below(file.pages(), 26)); }

TEST(DunningLetterPdfFitting, LongHeaderValuesAndTheLegalFooterStandWholeInEveryLanguageAndLayout) {
    // Costs and interest stay zero here, as this test is about the width of the header's values
    // and the footer and not about the table.
    auto in = sample_letter();
    in.company_name = "Groothandel Van der Berg en Zonen, Import en Export van Bouwmaterialen B.V.";
    in.recipient_name = "Stichting Woningcorporatie Zuid-Hollandse Eilanden en Omstreken";
    in.subject =
        "Tweede herinnering: factuur 2026-0002 van 15 januari 2026, bestelling 4500012345 van de afdeling inkoop";
    for (const auto layout : {PdfLayout::modern, PdfLayout::klassiek, PdfLayout::compact})
        for (const auto lang : {DocLang::nl, DocLang::en, DocLang::de, DocLang::fr}) {
            SCOPED_TRACE(::testing::Message()
                         << "layout " << static_cast<int>(layout) << ", language " << static_cast<int>(lang));
            in.lang = lang;
            PdfAppearance look;
            look.layout = layout;
            look.footer = legal_footer;
            const auto pdf = letter_pdf_of(in, look);
            if (const char* dir = std::getenv("QV_KEEP_PDF"))
                std::ofstream(std::string(dir) + "/letter-fit-" + std::to_string(static_cast<int>(layout)) + "-" +
                              std::to_string(static_cast<int>(lang)) + ".pdf")
                    << pdf;
            PdfFile file(pdf);
            const std::string text = file.text();
            // The subject is looked for together with its label because they share a line, and the
            // label's length differs per language. A value wrapped over two lines would not be
            // found by the search below.
            const std::string subject = std::string(letter_labels(lang).subject) + ": " + in.subject;
            for (const auto& part : {in.company_name, in.recipient_name, subject})
                EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
            // The footer may wrap, so its lines are joined again before the comparison. An exact
            // match also rules out words that are lost, repeated or out of order.
            EXPECT_EQ(footer_of(file), legal_footer);
            for (const auto& fault : file.placing_faults()) ADD_FAILURE() << fault;
        }
}

TEST(DunningLetterPdfFitting, AWrappedFooterKeepsClearOfTheLettersLastLines) {
    // As the text grows by a line, the amount table ends lower on the page,
    // until it goes on to the next. (Klassiek places everything where Modern does.)
    for (const auto layout : {PdfLayout::modern, PdfLayout::compact})
        for (int body_lines = 24; body_lines <= 40; ++body_lines) {
            SCOPED_TRACE(::testing::Message()
                         << "layout " << static_cast<int>(layout) << ", " << body_lines << " lines");
            auto in = sample_letter();
            // Both extra rows are printed, so the table has its full four rows and reaches further
            // down. The total is 1210.00 + 40.00 + 3.12 = 1253.12.
            in.costs = dec("40.00");
            in.interest = dec("3.12");
            in.total = dec("1253.12");
            in.body.clear();
            // Each line ends in a line feed, the last one too, so the wrapped body has one empty
            // line more than the number counted here.
            for (int i = 0; i < body_lines; ++i) in.body += "Regel " + std::to_string(i) + " van de brief.\n";
            PdfAppearance look;
            look.layout = layout;
            // A footer of three lines takes more height than one of two, which leaves the least
            // room between the table and the footer.
            look.footer = three_line_footer;
            PdfFile file(letter_pdf_of(in, look));
            for (const auto& fault : file.placing_faults()) ADD_FAILURE() << fault;
            const std::string text = file.text();
            // Where the letter goes on to a second page, no body line may be lost or drawn twice
            // at the change.
            EXPECT_EQ(count_of(text, "van de brief."), body_lines);
            EXPECT_NE(line_with(text, "Te voldoen").find("€ 1.253,12"), std::string::npos) << text;
            // The footer must be whole on the last page, whether the table still fitted on the
            // first or moved on to the next.
            EXPECT_EQ(footer_of(file), three_line_footer);
        }
}

}  // namespace
}  // namespace quorvane::dunning
