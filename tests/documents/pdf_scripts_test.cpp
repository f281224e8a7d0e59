// Texts in scripts beyond Latin on the built-in PDF, read back with poppler:
// right-to-left order, cuts between whole characters, fallback fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "documents/invoice_pdf.hpp"
#include "support/pdf_tools.hpp"
#include "support/sample_values.hpp"

namespace quorvane::documents {
namespace {

using quorvane::testing::count_of;
using quorvane::testing::dec;
using quorvane::testing::PdfFile;
using quorvane::testing::repeated;

PdfLine text_line(std::string description) {
    PdfLine line;
    line.is_text = true;
    line.description = std::move(description);
    return line;
}

PdfLine priced_line(std::string description) {
    PdfLine line;
    line.description = std::move(description);
    line.quantity = "1";
    line.vat_label = "21%";
    line.unit_price = dec("1.00");
    line.amount = dec("1.00");
    return line;
}

// The left edge of the first word of the page that holds `letter`.
double x_of(const std::vector<PdfFile::Word>& words, const std::string& letter) {
    const auto at = std::find_if(words.begin(), words.end(),
                                 [&](const PdfFile::Word& w) { return w.text.find(letter) != std::string::npos; });
    EXPECT_NE(at, words.end()) << letter;
    return at == words.end() ? -1 : at->x_min;
}

InvoicePdfInput invoice_with(std::vector<PdfLine> lines) {
    // A draft of no company and no customer: only the lines matter here.
    InvoicePdfInput in;
    in.currency = "EUR";
    in.lines = std::move(lines);
    return in;
}

std::string pdf_of(const InvoicePdfInput& in) {
    auto pdf = render_invoice_pdf(in, {});
    EXPECT_TRUE(pdf.has_value()) << (pdf ? "" : pdf.error());
    return pdf.value_or("");
}

TEST(PdfScripts, RightToLeftWordsStandRightToLeftAndAreReadInTheirOrder) {
    PdfFile file(pdf_of(invoice_with({text_line("שלום עולם ספר"), priced_line("Boek ספר 2")})));
    const auto words = file.words();
    // The first letters of the three words: the first word stands rightmost.
    EXPECT_GT(x_of(words, "ש"), x_of(words, "ע"));
    EXPECT_GT(x_of(words, "ע"), x_of(words, "ס"));
    const std::string text = file.text();
    EXPECT_NE(text.find("שלום עולם ספר"), std::string::npos) << text;
    // Inside a left-to-right text the Hebrew word keeps its place, drawn right to left.
    EXPECT_NE(text.find("Boek"), std::string::npos) << text;
    EXPECT_GT(x_of(words, "2"), x_of(words, "ס"));
    EXPECT_GT(x_of(words, "ס"), x_of(words, "Boek"));
}

TEST(PdfScripts, ArabicIsReadInItsOrder) {
    PdfFile file(pdf_of(invoice_with({text_line("مرحبا بالعالم")})));
    const std::string text = file.text();
    EXPECT_NE(text.find("مرحبا بالعالم"), std::string::npos) << text;
}

TEST(PdfScripts, CutTextsEndWithWholeCharacters) {
    const std::string accented = "e\u0301";
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const struct {
        const char* name;
        PdfLine line;
        std::string first;  // the first and last code point of each character
        std::string last;
    } cases[] = {
        // Cut by the count of characters and by the column's width.
        {"accents on a priced line", priced_line(repeated(accented, 60)), "e", "\u0301"},
        {"accents on a text line", text_line(repeated(accented, 120)), "e", "\u0301"},
        {"emoji on a priced line", priced_line(repeated(family, 60)), "\U0001F468", "\U0001F467"},
        {"emoji on a text line", text_line(repeated(family, 60)), "\U0001F468", "\U0001F467"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfFile file(pdf_of(invoice_with({c.line})));
        const std::string text = file.text();
        const auto cut = text.find("…");
        ASSERT_NE(cut, std::string::npos) << text;
        const std::string drawn = text.substr(text.rfind('\n', cut) + 1, cut - text.rfind('\n', cut) - 1);
        EXPECT_GT(count_of(drawn, c.first), 10) << drawn;
        EXPECT_EQ(count_of(drawn, c.first), count_of(drawn, c.last)) << drawn;
    }
}

TEST(PdfScripts, ScriptsDejaVuLacksAreDrawnInAnInstalledFallbackFont) {
    PdfFile file(pdf_of(invoice_with({priced_line("日本語の請求書"), priced_line("Consultancy")})));
    const std::string text = file.text();
    EXPECT_NE(text.find("日本語の請求書"), std::string::npos) << text;
    // pdffonts: two lines of heading, then a font a line; DejaVu has no CJK glyph.
    const std::string fonts = file.fonts();
    EXPECT_GT(count_of(fonts, "\n") - 2, count_of(fonts, "DejaVuSans"))
        << fonts << "a CJK font is missing: install fonts-droid-fallback (scripts/install-deps)";
    EXPECT_NE(fonts.find("DejaVuSans "), std::string::npos) << fonts;
}

TEST(PdfScripts, ALetterKeepsThirtyMarksAndEveryTextIsStillDrawn) {
    const std::string diaeresis = "\u0308";
    const std::string fatha = "\u064E";
    const std::string man = "\U0001F468";
    const std::string woman = "\U0001F469";
    const std::string girl = "\U0001F467";
    const std::string syllable = "\u1100\u1161\u11A8";  // of three jamo
    const struct {
        const char* name;
        std::string text;
        std::vector<std::pair<std::string, int>> drawn;  // how often each field draws each part
    } cases[] = {
        {"a letter with 100,000 marks", "x" + repeated(diaeresis, 100'000) + "yz", {{diaeresis, 30}, {"yz", 1}}},
        {"a letter with 31 marks", "x" + repeated(diaeresis, 31) + "yz", {{diaeresis, 30}, {"yz", 1}}},
        {"a letter with 30 marks", "x" + repeated(diaeresis, 30) + "yz", {{diaeresis, 30}, {"yz", 1}}},
        {"30,000 marks parted by non-joiners", "x" + repeated(repeated(diaeresis, 30) + "\u200C", 1'000) + "yz",
         {{diaeresis, 30}, {"yz", 1}}},
        {"a chain of joined emoji", repeated(man + "\u200D" + woman + "\u200D", 2) + girl,
         {{man, 2}, {woman, 2}, {girl, 1}}},
        {"Hangul jamo", repeated(syllable, 5), {{syllable, 5}}},
        {"right to left with 50,000 marks", "\u0628" + repeated(fatha, 50'000) + "\u0633\u0645",
         {{fatha, 30}, {"\u0633", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = invoice_with({priced_line(c.text)});
        in.recipient_name = c.text;
        in.reference = c.text;
        PdfFile file(pdf_of(in));
        const std::string text = file.raw_text();
        for (const auto& [part, times] : c.drawn) EXPECT_EQ(count_of(text, part), 3 * times) << part;
    }
}

}  // namespace
}  // namespace quorvane::documents
