#include "documents/layout_rules.hpp"

#include <gtest/gtest.h>

namespace quorvane::documents {
namespace {

using records::DocKind;
using records::DocLang;
using records::VatTreatment;

TEST(ParsePdfLayout, TrimsAndIgnoresCase) {
    EXPECT_EQ(parse_pdf_layout(" Classic "), PdfLayout::klassiek);
    EXPECT_EQ(parse_pdf_layout("KLASSIEK"), PdfLayout::klassiek);
    EXPECT_EQ(parse_pdf_layout("Compact"), PdfLayout::compact);
    EXPECT_EQ(parse_pdf_layout("modern"), PdfLayout::modern);
    EXPECT_EQ(parse_pdf_layout("klassik"), PdfLayout::modern);
    EXPECT_EQ(parse_pdf_layout(""), PdfLayout::modern);
}

TEST(ParseAccentColor, SixHexDigitsElseTheDefault) {
    const Rgb blue{37, 99, 235};
    EXPECT_EQ(parse_accent_color("#2563EB"), blue);
    EXPECT_EQ(parse_accent_color("2563eb"), blue);
    EXPECT_EQ(parse_accent_color("  ##2563eb  "), blue);
    EXPECT_EQ(parse_accent_color("##ff0000"), (Rgb{255, 0, 0}));
    EXPECT_EQ(parse_accent_color("#fff"), default_accent);
    EXPECT_EQ(parse_accent_color("#ff000000"), default_accent);
    EXPECT_EQ(parse_accent_color("#gg0000"), default_accent);
    EXPECT_EQ(parse_accent_color(""), default_accent);
}

TEST(CurrencyPrefix, EuroSignOnlyForExactlyEur) {
    EXPECT_EQ(currency_prefix("EUR"), "€");
    EXPECT_EQ(currency_prefix("eur"), "eur ");
    EXPECT_EQ(currency_prefix("USD"), "USD ");
}

TEST(PrintableText, DropsNoncharactersAndReplacesIllFormedBytes) {
    struct Case {
        const char* in;
        const char* out;
    };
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

TEST(TruncateWithEllipsis, CountsCharactersNotBytes) {
    const std::string s53(53, 'a');
    EXPECT_EQ(truncate_with_ellipsis(s53, 52), std::string(51, 'a') + "…");
    EXPECT_EQ(truncate_with_ellipsis(std::string(52, 'a'), 52), std::string(52, 'a'));
    std::string accents;
    for (int i = 0; i < 53; ++i) accents += "é";
    std::string expected;
    for (int i = 0; i < 51; ++i) expected += "é";
    EXPECT_EQ(truncate_with_ellipsis(accents, 52), expected + "…");
    EXPECT_EQ(truncate_with_ellipsis(std::string(100, 'x'), 96), std::string(95, 'x') + "…");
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
    push_labeled_line(lines, "IBAN: ", "   ");
    push_labeled_line(lines, "", " Kerkstraat ");
    EXPECT_EQ(lines, (std::vector<std::string>{"BTW: NL1", "Kerkstraat"}));
    EXPECT_EQ(collect_nonblank_lines({" a ", "  ", "b"}), (std::vector<std::string>{" a ", "b"}));
}

TEST(Labels, TitleFollowsTheKindRowsStayInvoiceWords) {
    EXPECT_EQ(document_title(DocKind::quote, DocLang::en), "Quote");
    EXPECT_EQ(document_labels(DocLang::en).number, "Invoice number");
    EXPECT_EQ(document_title(DocKind::credit_note, DocLang::fr), "Avoir");
    EXPECT_EQ(document_labels(DocLang::fr).number, "Numéro de facture");
    EXPECT_EQ(document_title(DocKind::order, DocLang::de), "Auftragsbestätigung");
}

}  // namespace
}  // namespace quorvane::documents
