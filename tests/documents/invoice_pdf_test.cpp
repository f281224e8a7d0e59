// The built-in invoice-family PDF drawn from ready input, checked with poppler
// and qpdf: texts, fonts, pages, images, colours.
#include "documents/invoice_pdf.hpp"

#include <cairo.h>
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <regex>
#include <thread>

#include "common/white_space.hpp"
#include "support/log_capture.hpp"
#include "support/pdf_tools.hpp"
#include "support/sample_values.hpp"
#include "support/text_lines.hpp"

namespace quorvane::documents {
namespace {

using testing::count_of;
using testing::line_with;
using testing::PdfFile;

using quorvane::testing::dec;

// The base input that the tests copy and alter. Its amounts agree with each other: 10 x 100.00 is
// 1000.00, 21% of that is 210.00, together 1210.00. The expected "€ 1.210,00" in many tests comes
// from here, so changing a figure means changing those expectations too.
InvoicePdfInput sample() {
    InvoicePdfInput in;
    in.number = "2025-0001";
    in.issue_date = "2025-03-01";
    in.due_date = "2025-03-31";
    in.currency = "EUR";
    in.company_name = "Mijn bedrijf";
    in.company_lines = {"Kerkstraat 12", "1234 AB Utrecht", "BTW: NL001234567B01", "IBAN: NL91ABNA0417164300",
                        "info@mijnbedrijf.nl"};
    in.recipient_name = "Jansen";
    in.recipient_lines = {"Dorpsstraat 1", "1234 AB Utrecht"};
    PdfLine line;
    line.description = "Consultancy";
    line.unit = "uur";
    line.quantity = "10";
    line.vat_label = "21%";
    line.unit_price = dec("100.00");
    line.amount = dec("1000.00");
    in.lines = {line};
    in.net = dec("1000.00");
    in.vat = dec("210.00");
    in.gross = dec("1210.00");
    return in;
}

// The PDF file of a drawing that must succeed.
std::string pdf_of(const InvoicePdfInput& in, const PdfAppearance& look) {
    auto pdf = render_invoice_pdf(in, look);
    // A non-fatal check: after an error the caller goes on with an empty string, and its own
    // checks fail as well. The error is read only when there is no value, because an expected that
    // holds a value has none to read.
    EXPECT_TRUE(pdf.has_value()) << (pdf ? "" : pdf.error());
    return pdf.value_or("");
}

// Set QV_KEEP_PDF to a directory to keep the rendered files for a look.
void keep(const std::string& name, const std::string& pdf) {
    // The stream's state is not looked at, so a directory that cannot be written to leaves no file
    // and does not change the test's result.
    if (const char* dir = std::getenv("QV_KEEP_PDF"))
        std::ofstream(std::string(dir) + "/" + name, std::ios::binary) << pdf;
}

TEST(InvoicePdf, ShowsTheDocumentAndPassesQpdf) {
    const auto pdf = pdf_of(sample(), PdfAppearance{});
    keep("invoice.pdf", pdf);
    PdfFile file(pdf);
    EXPECT_EQ(file.check().status, 0) << file.check().out;
    const auto text = file.text();
    // The parts are sought one by one, so their order and the line breaks between them do not
    // matter here; the InvoicePdfPlacing tests look at positions. The amounts show the Dutch
    // format, with a point between thousands and a comma before the cents.
    for (const char* part :
         {"Factuur", "Factuurnummer: 2025-0001", "Factuurdatum: 2025-03-01", "Vervaldatum: 2025-03-31",
          "Aan:", "Jansen", "Dorpsstraat 1", "1234 AB Utrecht", "Consultancy (uur)", "€ 100,00", "21%", "€ 1.000,00",
          "Subtotaal", "Btw", "€ 210,00", "Totaal", "€ 1.210,00", "Gelieve te betalen vóór 2025-03-31."})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    const auto info = file.info();
    EXPECT_TRUE(std::regex_search(info, std::regex("Title: +Factuur\n"))) << info;
    EXPECT_EQ(file.pages(), 1);
    // A4 is 210 x 297 mm; at 72 points to the inch of 25.4 mm that makes 595.276 x 841.89 points.
    EXPECT_NE(info.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info;
    const auto fonts = file.fonts();
    // The blank after the name matters: without it the bold font's row would match too, and a PDF
    // without the regular font would pass.
    EXPECT_NE(fonts.find("DejaVuSans "), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("DejaVuSans-Bold"), std::string::npos) << fonts;
    EXPECT_EQ(fonts.find(" no "), std::string::npos) << fonts;  // embedded, subset, ToUnicode
}

// Makes a PNG of one colour in memory. With alpha the paint is half transparent in an ARGB
// surface, which gives the PDF a soft mask to carry; without it the surface has no alpha channel
// at all.
std::string png(int width, int height, bool alpha) {
    cairo_surface_t* surface =
        cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0.1, 0.4, 0.8, alpha ? 0.5 : 1.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string out;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            // Cairo hands the file over in pieces, so each call appends. The lambda captures
            // nothing, because only then does it convert to the C function pointer cairo takes;
            // the string travels through the closure pointer instead.
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(surface);
    return out;
}

// Makes an RGB JPEG in memory with libjpeg, every sample 200. Size, component count and colour
// space have to be set before jpeg_set_defaults, which picks its settings from the colour space.
std::string jpeg(int width, int height) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // The error handler goes in before jpeg_create_compress, which can already report errors
    // through it.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    // One row serves for the whole picture: three samples per pixel, so 360 for a width of 120.
    // The loop ends because jpeg_write_scanlines moves next_scanline on by the rows it took.
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3, 200);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // The copy is made after jpeg_finish_compress, which writes out the rest of the data and sets
    // the final buffer and size. The buffer was allocated by jpeg_mem_dest and is not released by
    // jpeg_destroy_compress, hence the free below.
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// The declared type is image/png whatever the bytes are. The JPEG logos in the tests below go
// through here as well and are expected to be drawn as JPEG, so the drawing has to go by the
// content and not by the declared type.
PdfLogo logo_of(const std::string& bytes) {
    return PdfLogo{"image/png", std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

TEST(InvoicePdf, LanguagesAndKinds) {
    auto in = sample();
    in.lang = records::DocLang::en;
    in.kind = records::DocKind::quote;
    in.number = "CONCEPT";
    PdfFile quote(pdf_of(in, {}));
    auto text = quote.text();
    // The labels follow the language and not the kind: a quote's number still stands behind
    // "Invoice number". Only the title changes with the kind.
    for (const char* part : {"Quote", "Invoice number: CONCEPT", "Invoice date:", "Qty", "Description"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_EQ(text.find("Please pay before"), std::string::npos) << "a quote asks for no payment";

    // Nothing but the kind changes from the quote above, so the payment sentence must depend on
    // the kind alone. The German order further down has the sentence too.
    in.kind = records::DocKind::invoice;
    EXPECT_NE(PdfFile(pdf_of(in, {})).text().find("Please pay before 2025-03-31."), std::string::npos);

    in.lang = records::DocLang::fr;
    in.kind = records::DocKind::credit_note;
    text = PdfFile(pdf_of(in, {})).text();
    for (const char* part : {"Avoir", "Numéro de facture", "Qté", "Échéance"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;

    in.lang = records::DocLang::de;
    in.kind = records::DocKind::order;
    text = PdfFile(pdf_of(in, {})).text();
    for (const char* part : {"Auftragsbestätigung", "Rechnungsnummer", "Fälligkeitsdatum", "Bitte zahlen bis"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

TEST(InvoicePdf, SixtyLinesTakeTwoPagesWithTheFooterOnTheLast) {
    auto in = sample();
    in.lines.assign(60, in.lines.front());
    PdfAppearance look;
    // The blanks around the text are part of the case; the footer test further down checks that
    // they are not printed.
    look.footer = "  KvK 123  ";
    const auto pdf = pdf_of(in, look);
    keep("sixty.pdf", pdf);
    PdfFile file(pdf);
    EXPECT_EQ(file.check().status, 0);
    EXPECT_EQ(file.pages(), 2);
    // The table's heading is printed once, so the second page goes on with rows directly under its
    // top.
    EXPECT_EQ(count_of(file.text(), "Omschrijving"), 1);
    EXPECT_EQ(count_of(file.text(), "Consultancy (uur)"), 60);
    // Pages are counted from 1 here. The footer must be absent from the first page as well as
    // present on the last, since a footer on both would satisfy the second check alone.
    EXPECT_EQ(file.page_text(1).find("KvK 123"), std::string::npos);
    EXPECT_NE(file.page_text(2).find("KvK 123"), std::string::npos);
    EXPECT_NE(file.page_text(2).find("€ 1.210,00"), std::string::npos);
}

TEST(InvoicePdf, BlankFooterNoLinesAndOtherCurrencies) {
    auto in = sample();
    in.lines.clear();
    in.net = in.vat = in.gross = Decimal::zero();
    in.currency = "USD";
    PdfAppearance look;
    look.footer = "   ";
    PdfFile file(pdf_of(in, look));
    const auto text = file.text();
    // The prefix "USD " and the separating blank: two blanks in the PDF, one after pdftotext.
    EXPECT_EQ(PdfPageBuilder("USD ", look).money_text(Decimal::zero()), "USD  0,00");
    // The three amounts are the subtotal, the VAT and the total. With no lines there are no
    // others, while the table's heading is still drawn.
    EXPECT_EQ(count_of(text, "USD 0,00"), 3) << text;
    EXPECT_EQ(count_of(text, "Omschrijving"), 1);
    EXPECT_EQ(file.check().status, 0);
}

TEST(InvoicePdf, LongTextsAreCut) {
    auto in = sample();
    // Narrow letters: the count of characters cuts before the width does.
    in.lines.front().description = std::string(60, 'i');
    PdfLine text_line;
    text_line.is_text = true;
    text_line.description = std::string(100, 't');
    // A text line prints its description only; a quantity that strays into one must not show up in
    // the table.
    text_line.quantity = "junk";
    in.lines.push_back(text_line);
    const auto text = PdfFile(pdf_of(in, {})).text();
    // A priced line's description holds 52 characters with the ellipsis among them: 51 letters and
    // "…". The next check, for 52 letters in a row, would catch a cut that comes too late. A text
    // line has more room: 95 letters and the ellipsis, so 96.
    EXPECT_NE(text.find(std::string(51, 'i') + "…"), std::string::npos) << text;
    EXPECT_EQ(text.find(std::string(52, 'i')), std::string::npos);
    EXPECT_NE(text.find(std::string(95, 't') + "…"), std::string::npos);
    EXPECT_EQ(text.find("junk"), std::string::npos);
}

TEST(InvoicePdf, LayoutsAndAccentColour) {
    PdfAppearance klassiek;
    klassiek.layout = PdfLayout::klassiek;
    const auto plain = PdfFile(pdf_of(sample(), klassiek)).uncompressed();
    // The three numbers are the accent colour as the PDF writes it, each channel divided by 255:
    // 37, 99 and 235. Klassiek must not use it anywhere, so its absence is checked in the whole
    // uncompressed file.
    EXPECT_EQ(plain.find("0.145098 0.388235 0.921569"), std::string::npos);
    const auto modern = PdfFile(pdf_of(sample(), PdfAppearance{})).uncompressed();
    EXPECT_NE(modern.find("0.145098 0.388235 0.921569"), std::string::npos);
    PdfAppearance red;
    // The doubled hash sign is deliberate input: the colour has to be read as red all the same.
    red.accent = parse_accent_color("##ff0000");
    red.layout = PdfLayout::compact;
    const auto compact = PdfFile(pdf_of(sample(), red)).uncompressed();
    // In a PDF "rg" sets the colour for filling and text and "RG" the one for strokes, so these
    // two checks show that both the coloured areas and the drawn lines take the accent.
    EXPECT_NE(compact.find("1 0 0 rg"), std::string::npos);
    EXPECT_NE(compact.find("1 0 0 RG"), std::string::npos);
}

TEST(InvoicePdf, LogoPngJpegAndBroken) {
    PdfAppearance look;
    look.logo = logo_of(png(200, 100, false));
    PdfFile with_png(pdf_of(sample(), look));
    EXPECT_EQ(with_png.check().status, 0);
    auto images = with_png.images();
    EXPECT_TRUE(std::regex_search(images, std::regex("image +200 +100 "))) << images;

    look.logo = logo_of(png(200, 100, true));
    images = PdfFile(pdf_of(sample(), look)).images();
    // Transparency is kept as a separate mask image, which pdfimages lists as smask with the same
    // size as the logo.
    EXPECT_TRUE(std::regex_search(images, std::regex("smask +200 +100 "))) << images;

    look.logo = logo_of(jpeg(120, 60));
    const auto jpeg_pdf = pdf_of(sample(), look);
    keep("logo.pdf", jpeg_pdf);
    images = PdfFile(jpeg_pdf).images();
    // The row ends with the colour space, three components, 8 bits each and the encoding. "jpeg"
    // there means that the picture stays JPEG data in the PDF instead of being stored as plain
    // pixels.
    EXPECT_TRUE(std::regex_search(images, std::regex("image +120 +60 +rgb +3 +8 +jpeg"))) << images;

    // The length is given because the bytes begin with a NUL: built from the literal alone, the
    // string would be empty.
    look.logo = logo_of(std::string("\x00\x01\x02\x03", 4));
    PdfFile broken(pdf_of(sample(), look));
    EXPECT_EQ(broken.check().status, 0);
    EXPECT_FALSE(std::regex_search(broken.images(), std::regex("image +"))) << broken.images();
    // Half a PNG still has a good signature and header, so its size can be read and only the
    // decoding fails. This case and the four odd bytes above fail at different points, and both
    // must end in a document without an image.
    auto truncated = png(200, 100, false);
    truncated.resize(truncated.size() / 2);
    look.logo = logo_of(truncated);
    EXPECT_FALSE(std::regex_search(PdfFile(pdf_of(sample(), look)).images(), std::regex("image +")));
}

// A small image whose header claims another size: enough for the size checks,
// which read no further than the header.
std::string with_png_size(std::string png_bytes, std::uint32_t width, std::uint32_t height) {
    // A PNG starts with 8 bytes of signature, 4 of chunk length and the 4 letters IHDR; width and
    // height follow at offsets 16 and 20, most significant byte first. 16000 is 0x3E80, so its
    // bytes become 00 00 3E 80.
    for (int i = 0; i < 4; ++i) {
        png_bytes[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        png_bytes[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    return png_bytes;
}

std::string with_jpeg_size(std::string jpeg_bytes, std::uint16_t width, std::uint16_t height) {
    // Finds the baseline frame header, marker FF C0. After the marker come two bytes of length and
    // one of precision, then the height at offset 5 and the width at 7, so the height goes first,
    // unlike in a PNG. 8000 is 0x1F40 and is stored as 1F 40. Bytes without this marker come back
    // unchanged.
    const auto sof = jpeg_bytes.find("\xFF\xC0");
    if (sof == std::string::npos) return jpeg_bytes;
    jpeg_bytes[sof + 5] = static_cast<char>(height >> 8);
    jpeg_bytes[sof + 6] = static_cast<char>(height & 0xFF);
    jpeg_bytes[sof + 7] = static_cast<char>(width >> 8);
    jpeg_bytes[sof + 8] = static_cast<char>(width & 0xFF);
    return jpeg_bytes;
}

// The resolution pdfimages reports for the first image: pixels per inch drawn.
int logo_ppi(const std::string& pdf) {
    std::smatch m;
    // The listing needs a variable of its own: the match keeps iterators into the string it
    // searched, and a temporary would be gone before m[1] is read.
    const auto images = PdfFile(pdf).images();
    // The two captured numbers are the horizontal and the vertical resolution, recognised by the
    // size with its K, M or B that follows. Only the first is returned. With no image the result
    // is -1, which is far from any expected value, so the caller's check fails.
    if (!std::regex_search(images, m, std::regex("image +[0-9]+ +[0-9]+ .* ([0-9]+) +([0-9]+) +[0-9.]+[KMB]"))) return -1;
    return std::stoi(m[1]);
}

TEST(InvoicePdf, LogoIs45MmWideUnlessItWouldReachTheTitle) {
    // The logo is 45 mm wide as long as its height stays within 29 mm. 200 x 128 is just under: 45
    // x 128 / 200 = 28.8 mm high, so 200 / 1.772 = 113 per inch. 100 x 100 would be 45 mm high; it
    // is drawn 29 mm high instead, at 100 / 1.142 = 88.
    const struct {
        int width, height, ppi;  // 45 mm wide: pixels / 1.772 in; 29 mm high: pixels / 1.142 in
    } cases[] = {{200, 100, 113}, {200, 128, 113}, {100, 100, 88}, {100, 300, 263}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        PdfAppearance look;
        look.logo = logo_of(png(c.width, c.height, false));
        EXPECT_NEAR(logo_ppi(pdf_of(sample(), look)), c.ppi, 1);
        look.logo = logo_of(jpeg(c.width, c.height));
        EXPECT_NEAR(logo_ppi(pdf_of(sample(), look)), c.ppi, 1);
    }
}

TEST(InvoicePdf, LogoLargerThanTheLimitIsLeftOutWithOneWarn) {
    // The rows stand on both sides of two limits. A side may be 4096 pixels but not 4097, even
    // when the image is tiny otherwise. The area may be 4000 x 4000, 16,000,000 pixels, but not
    // 4000 x 4001, although both sides are allowed. The 4096 x 1 PNG is a real one since a drawn
    // PNG has to be decoded, whereas the drawn JPEG only claims its size.
    const struct {
        const char* name;
        std::string bytes;
        const char* size;  // in the WARN; nullptr: drawn
    } cases[] = {
        {"png 16000 x 16000", with_png_size(png(4, 4, false), 16000, 16000), "16000 x 16000"},
        {"jpeg 8000 x 8000", with_jpeg_size(jpeg(16, 16), 8000, 8000), "8000 x 8000"},
        {"png 4097 wide", with_png_size(png(4, 4, false), 4097, 10), "4097 x 10"},
        {"png over 16 Mpx", with_png_size(png(4, 4, false), 4000, 4001), "4000 x 4001"},
        {"png 4096 wide", png(4096, 1, false), nullptr},
        {"jpeg 4000 x 4000, sized from its header", with_jpeg_size(jpeg(16, 16), 4000, 4000), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfAppearance look;
        look.logo = logo_of(c.bytes);
        // The capture has to exist before the drawing starts, because the warning is logged while
        // pdf_of runs. It is made anew for each row, so the count of one does not include an
        // earlier row's warning.
        testing::LogCapture log;
        PdfFile file(pdf_of(sample(), look));
        EXPECT_EQ(file.check().status, 0);
        const bool drawn = std::regex_search(file.images(), std::regex("image +[0-9]+ +[0-9]+ "));
        // Drawn and warned exclude each other: a row with a size text expects no image and one
        // warning naming that size, a row with nullptr an image and no warning.
        EXPECT_EQ(drawn, c.size == nullptr) << file.images();
        const auto text = log.text();
        if (c.size != nullptr) {
            EXPECT_EQ(count_of(text, "WARN"), 1) << text;
            EXPECT_NE(line_with(text, "WARN").find(c.size), std::string::npos) << text;
        } else {
            EXPECT_EQ(count_of(text, "WARN"), 0) << text;
        }
        // Leaving the logo out must not cost the rest of the page; the total stands near its end.
        EXPECT_NE(file.text().find("€ 1.210,00"), std::string::npos);
    }
}

TEST(InvoicePdf, NoncharactersAreDroppedAndTheWholePageIsDrawn) {
    for (const char* odd : {"\uFFFE", "\uFDD0", "\uFFFF", "\U0001FFFE"}) {
        SCOPED_TRACE(odd);
        auto in = sample();
        // The odd character stands between letters, before a blank and at the end of a text. It
        // leaves nothing behind, so "Name" and "X" join to "NameX". That differs from an
        // ill-formed byte, which the Latin-1 test below expects as U+FFFD.
        in.recipient_name = std::string("Name") + odd + "X";
        in.company_name = std::string("Mijn") + odd + " bedrijf";
        in.lines.front().description = std::string("Consultancy") + odd;
        PdfFile file(pdf_of(in, {}));
        const auto text = file.text();
        for (const char* part : {"Mijn bedrijf", "NameX", "Consultancy (uur)", "Totaal", "€ 1.210,00",
                                 "Gelieve te betalen vóór 2025-03-31."})
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
}

TEST(InvoicePdf, ControlsAreDrawnAsNothingAndTheTextGoesOn) {
    using namespace std::string_literals;
    // A NUL, the other C0 controls, DEL and C1 controls between the letters.
    const std::string controlled = "a\0b\x01" "c\td\ne\rf\x1bg\x7fh\u0085i\u009fj"s;
    auto in = sample();
    in.company_name = controlled;
    in.reference = controlled;
    in.recipient_lines.back() = "1234 AB " + controlled;
    in.lines.front().description = controlled;
    in.lines.front().unit.reset();
    PdfLine text_line;
    text_line.is_text = true;
    // The 100 NULs alone are more than the 96 characters a text line holds. Were they counted, the
    // ellipsis would come before the first letter and the count of five below would be four.
    text_line.description = std::string(100, '\0') + controlled;  // counted as drawn: no cut
    in.lines.push_back(text_line);
    PdfFile file(pdf_of(in, {}));
    const auto text = file.text();
    for (const char* part : {"Referentie: abcdefghij", "1234 AB abcdefghij", "Totaal", "€ 1.210,00",
                             "Gelieve te betalen vóór 2025-03-31."})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    // The company, the reference, the city, the priced line and the text line.
    EXPECT_EQ(count_of(text, "abcdefghij"), 5) << text;
}

TEST(PdfPageBuilder, AFailedDrawingIsAnErrorNotACutFile) {
    PdfPageBuilder page("€", PdfAppearance{});
    page.write_text("voor", 9, 20, 200, false);
    // Cairo remembers the first error of a context and ignores what is drawn after it, so the text
    // that follows does not clear it. finish() must report that error instead of handing over a
    // file that ends at "voor".
    page.write_text("kapot", std::numeric_limits<float>::quiet_NaN(), 20, 190, false);  // an invalid font matrix
    page.write_text("na", 9, 20, 180, false);
    const auto pdf = std::move(page).finish();
    // Fatal, because error() below may be read only when there is no value.
    ASSERT_FALSE(pdf.has_value());
    EXPECT_NE(pdf.error().find("matrix"), std::string::npos) << pdf.error();
}

TEST(InvoicePdf, TextBeyondLatin1IsExtractable) {
    auto in = sample();
    in.recipient_name = "Łódź Żółć Ωmega";
    in.lines.front().description = "Straße – naïve … 10 €";
    in.company_name = "Bad \xff byte";
    PdfFile file(pdf_of(in, {}));
    EXPECT_EQ(file.check().status, 0);
    const auto text = file.text();
    EXPECT_NE(text.find("Łódź Żółć Ωmega"), std::string::npos) << text;
    EXPECT_NE(text.find("Straße – naïve … 10 €"), std::string::npos) << text;
    // The byte FF cannot occur in UTF-8. It is printed as the replacement character U+FFFD, whose
    // UTF-8 form is EF BF BD, and the words around it stay.
    EXPECT_NE(text.find("Bad \xef\xbf\xbd byte"), std::string::npos) << text;
    // The three columns say embedded, subset and with a ToUnicode map; the map is what lets the
    // letters be copied and searched. Comparing the counts asks for three times yes in every
    // DejaVu row, however many there are.
    EXPECT_EQ(count_of(file.fonts(), " yes yes yes"), count_of(file.fonts(), "DejaVuSans")) << file.fonts();
}

TEST(InvoicePdf, RendersOnManyThreadsAtOnceWithTheSharedFonts) {
    // All 32 strings exist before the threads start, so the vector never moves its elements.
    // Thread t writes only to t, t + 8, t + 16 and t + 24; no two threads touch the same element,
    // and no lock is needed.
    std::vector<std::string> pdfs(32);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // t is captured by value because the loop outside changes it while the threads run.
            // pdfs is taken by reference and outlives the threads, which are joined before it is
            // read.
            for (int i = t; i < 32; i += 8) {
                auto in = sample();
                in.number = "N-" + std::to_string(i);
                pdfs[static_cast<std::size_t>(i)] = pdf_of(in, {});
            }
        });
    for (auto& thread : threads) thread.join();
    // Steps of 7 pick 0, 7, 14, 21 and 28, which five different threads drew, without running the
    // external tools 32 times.
    for (int i = 0; i < 32; i += 7) {
        PdfFile file(pdfs[static_cast<std::size_t>(i)]);
        EXPECT_EQ(file.check().status, 0);
        EXPECT_NE(file.text().find("Factuurnummer: N-" + std::to_string(i) + "\n"), std::string::npos);
    }
}

// 72 points to the inch divided by 25.4 mm.
constexpr double pt_per_mm = 2.834646;

// The line whose first word is `first`, or an empty line.
PdfFile::Line line_of(const std::vector<PdfFile::Line>& lines, std::string_view first) {
    // Takes the first match from the top, so a caller needs a first word that no earlier line
    // starts with. Without a match the test fails but runs on with an empty line; callers that
    // index its words therefore check their number first.
    const auto at = std::find_if(lines.begin(), lines.end(),
                                 [&](const auto& l) { return !l.words.empty() && l.words.front().text == first; });
    EXPECT_NE(at, lines.end()) << first;
    return at == lines.end() ? PdfFile::Line{} : *at;
}

// The right edge of the last word, in mm from the page's left edge. An empty line gives 0, which
// passes an upper bound, but line_of has reported that line already.
double end_mm(const PdfFile::Line& line) { return line.words.empty() ? 0 : line.words.back().x_max / pt_per_mm; }

// How a value of the page's head stands in its room.
enum class Fit {
    kept,    // whole, at its size
    shrunk,  // whole, smaller (down to 6 pt)
    cut,     // a beginning of it and "…", at 6 pt
};

// The size a line's words are drawn at, from the height of its first word's box.
double points_of(const PdfFile::Line& line) {
    // A word's box is 1.164 times as high as its font size here: a box of 10.476 points means 9
    // pt. Later checks multiply by the same factor.
    return line.words.empty() ? 0 : (line.words.front().y_max - line.words.front().y_min) / 1.164;
}

// Checks the printed text and its size together, because each way of fitting allows only one
// combination. The 0.05 pt absorbs rounding in the measured boxes. A text at exactly 6 pt counts
// as shrunk when it is whole and as cut when it ends with the ellipsis.
void expect_fitted(const PdfFile::Line& line, const std::string& text, float size, Fit fit) {
    const std::string printed = line.text();
    const double points = points_of(line);
    switch (fit) {
        case Fit::kept:
            EXPECT_EQ(printed, text);
            EXPECT_NEAR(points, size, 0.05);
            break;
        case Fit::shrunk:
            EXPECT_EQ(printed, text);
            EXPECT_LT(points, size - 0.05);
            EXPECT_GT(points, 6 - 0.05);
            break;
        case Fit::cut:
            ASSERT_TRUE(printed.ends_with("…")) << printed;
            // The ellipsis is three bytes in UTF-8, so its size is measured and not taken as 1.
            // What stands before it must be an unchanged beginning of the text.
            EXPECT_TRUE(text.starts_with(printed.substr(0, printed.size() - std::string("…").size()))) << printed;
            EXPECT_NEAR(points, 6, 0.05);
            break;
    }
}

// No word enters the rectangle of a logo 45 mm wide, `height_mm` high, with its
// top left corner at (150, 287) mm.
void expect_clear_of_logo(const PdfFile& file, double height_mm) {
    // Heights on the page are given in mm from its bottom edge, the words' boxes in points from
    // the top. The logo's top at 287 mm is thus 10 mm down, and with a height of 22.5 mm it takes
    // up 10 to 32.5 mm. A word is reported only when it is both beside and level with the logo;
    // below it, the full width is free.
    for (const auto& w : file.words()) {
        const bool beside = w.x_max > 150 * pt_per_mm;
        const bool level = w.y_max > (297 - 287) * pt_per_mm && w.y_min < (297 - 287 + height_mm) * pt_per_mm;
        EXPECT_FALSE(beside && level) << "'" << w.text << "' reaches the logo";
    }
}

// Texts longer than their cells, and amounts larger than their columns.
InvoicePdfInput long_texts() {
    auto in = sample();
    in.number = "2025-00000000000000000000000000001";
    in.reference = "Bestelling afdeling inkoop, projectnummer 2025/ABC/1234567890/WWWWWWWW";
    in.company_name = "Bakkerij en Banketbakkerij Van der Westhuizen-Oosterbroek B.V.";
    in.company_lines = {"Industrieweg 1234567, Bedrijventerrein De Lange Akkers Noord-Oost",
                        "info@een-zeer-lange-domeinnaam-voor-een-bakkerij.example.nl"};
    in.recipient_name = "Stichting Woningcorporatie Hoogheemraadschap Zuid-Hollandse Eilanden en Omstreken";
    in.recipient_lines = {std::string(60, 'W'), "BTW: NL001234567B01 en nog een hele lange toevoeging aan het adres"};
    PdfLine item;
    // W is among the widest letters. 50 of them stay under the 52 characters of a priced
    // description, and the 96 of the text line are what a text line may hold, so it is the width
    // of the cells, not the count, that these strain.
    item.description = std::string(50, 'W');
    item.unit = "stuks";
    item.quantity = "1.000.000,5 stuks";
    item.vat_label = "verlegd en nog wat";
    item.unit_price = dec("1234567.89");
    item.amount = dec("1234567890.12");
    PdfLine text_line;
    text_line.is_text = true;
    text_line.description = std::string(96, 'W');
    // An ordinary row comes last, so that a long row reaching too far down would run into it.
    in.lines = {item, text_line, sample().lines.front()};
    // The figures add up: 1234567890.12 and 259259256.93 make 1493827147.05.
    in.net = dec("1234567890.12");
    in.vat = dec("259259256.93");
    in.gross = dec("1493827147.05");
    in.currency = "EUR";
    return in;
}

// The long texts under a letterhead so tall that it reaches past the document's rows.
InvoicePdfInput tall_letterhead() {
    auto in = long_texts();
    // With the two lines already there this makes 20. At the 4.2 mm between company lines that the
    // line test further down works with, starting at 279 mm, the last would stand at about 199 mm.
    for (int i = 0; i < 18; ++i) in.company_lines.push_back("Vestiging " + std::to_string(i) + ": " + std::string(40, 'M'));
    return in;
}

// A text without a blank comes back whole, since find then gives npos and substr takes everything.
std::string first_word(std::string_view text) { return std::string(text.substr(0, text.find(' '))); }

TEST(InvoicePdfPlacing, NoWordOverlapsAnotherOrLeavesThePage) {
    const struct {
        const char* name;
        InvoicePdfInput input;
    } texts[] = {{"sample", sample()}, {"long", long_texts()}, {"tall letterhead", tall_letterhead()}};
    // Logo and footer stay the same for all combinations; only the layout is set inside the loops.
    // Three layouts, four languages, four kinds and three texts make 144 documents.
    PdfAppearance look;
    look.logo = logo_of(png(200, 100, false));
    look.footer = "Bakkerij Van der Westhuizen-Oosterbroek B.V., KvK 12345678, " + std::string(60, 'W');
    for (const auto layout : {PdfLayout::modern, PdfLayout::klassiek, PdfLayout::compact})
        for (const auto lang : {records::DocLang::nl, records::DocLang::en, records::DocLang::de, records::DocLang::fr})
            for (const auto kind : {records::DocKind::invoice, records::DocKind::quote, records::DocKind::order,
                                    records::DocKind::credit_note})
                for (const auto& text : texts) {
                    SCOPED_TRACE(::testing::Message() << text.name << ", layout " << static_cast<int>(layout)
                                                      << ", language " << static_cast<int>(lang) << ", kind "
                                                      << static_cast<int>(kind));
                    // A copy, because the table's inputs are used again for every other language
                    // and kind.
                    auto in = text.input;
                    in.lang = lang;
                    in.kind = kind;
                    look.layout = layout;
                    PdfFile file(pdf_of(in, look));
                    for (const auto& fault : file.placing_faults()) ADD_FAILURE() << fault;
                    // Overlapping words may be read as one: the labels must stand as words of their own.
                    const auto& labels = document_labels(lang);
                    std::vector<std::string> words;
                    for (const auto& w : file.words()) words.push_back(w.text);
                    // Labels can consist of several words while the file is read word by word, so
                    // only the first word of each is looked for.
                    for (const auto label : {labels.subtotal, labels.total, labels.amount, labels.price,
                                             document_title(kind, lang)})
                        EXPECT_NE(std::find(words.begin(), words.end(), first_word(label)), words.end()) << label;
                }
}

TEST(InvoicePdfPlacing, WhatFitsKeepsItsPlaceWhatDoesNotMovesOrShrinks) {
    auto in = sample();
    in.lang = records::DocLang::de;
    in.kind = records::DocKind::order;
    in.net = dec("1155.00");
    const auto pdf = pdf_of(in, {});
    keep("german-order.pdf", pdf);
    PdfFile file(pdf);
    const auto word = [&](const std::string& text) {
        const auto words = file.words();
        // Searches from the end, so a word that occurs more than once is found at its last place.
        // A word that is not there fails the test and gives an empty one, so the checks after it
        // can still run.
        const auto at = std::find_if(words.rbegin(), words.rend(), [&](const auto& w) { return w.text == text; });
        EXPECT_NE(at, words.rend()) << text;
        return at == words.rend() ? PdfFile::Word{} : *at;
    };
    constexpr double pt = pt_per_mm;
    // Fitting texts at their places: the amounts at 172 mm, the labels at 155.
    const auto lines = file.lines();
    const auto vat_row = line_of(lines, "USt.");
    // An amount's row reads as three words: label, euro sign, number. The amount's place is
    // therefore where the second word starts, not the third. The number of words must hold before
    // the indexes are used.
    ASSERT_EQ(vat_row.words.size(), 3u) << vat_row.text();
    EXPECT_NEAR(vat_row.words[0].x_min, 155 * pt, 0.5);
    EXPECT_NEAR(vat_row.words[1].x_min, 172 * pt, 0.5);
    EXPECT_NEAR(line_of(lines, "Zwischensumme").words[1].x_min, 172 * pt, 0.5);
    // The total (21 mm at 10 pt bold) would pass the right margin: it ends there,
    // and its label 2 mm before it.
    const auto total = line_of(lines, "Gesamt");
    ASSERT_EQ(total.words.size(), 3u) << total.text();
    // From 172 mm a width of 21 mm would end at 193. Ending at 190 instead, the amount starts at
    // about 169 mm and its label ends at about 167.
    EXPECT_NEAR(total.words[2].x_max, 190 * pt, 1.0);
    EXPECT_NEAR(total.words[1].x_min - total.words[0].x_max, 2 * pt, 1.0);
    // "Zwischensumme" ends 2 mm before the amounts.
    EXPECT_NEAR(word("Zwischensumme").x_max, 170 * pt, 1.0);
    // The title starts at 130 mm, smaller than 20 pt, and ends by the right margin.
    const auto title = word("Auftragsbestätigung");
    EXPECT_NEAR(title.x_min, 130 * pt, 0.5);
    EXPECT_LE(title.x_max, 190 * pt);
    // The factor 1.1 is below the real 1.164, so both bounds are loose: the box must be lower than
    // 22 points, where a title at 20 pt has 23.28, and at least 13.2 points high.
    EXPECT_LT(title.y_max - title.y_min, 20 * 1.1);
    EXPECT_GE(title.y_max - title.y_min, 12 * 1.1);
    EXPECT_TRUE(file.placing_faults().empty());
    // A short title keeps its 20 pt.
    const auto factuur = PdfFile(pdf_of(sample(), {})).words();
    const auto f = std::find_if(factuur.begin(), factuur.end(), [](const auto& w) { return w.text == "Factuur"; });
    ASSERT_NE(f, factuur.end());
    EXPECT_NEAR(f->y_max - f->y_min, 20 * 1.164, 0.2);
}

TEST(InvoicePdfPlacing, LongHeaderValuesShrinkAndAreCutOnlyWhenTooWideAtSixPoints) {
    const auto in = long_texts();
    const auto pdf = pdf_of(in, {});
    keep("long.pdf", pdf);
    PdfFile file(pdf);
    const struct {
        // The fits follow from the room and the size. The reference and the number have only 60 mm
        // and are too wide for it even at 6 pt. The company's and the recipient's lines have far
        // more, so none of them loses a letter.
        std::string text;
        float size;
        Fit fit;
    } cases[] = {
        // The rows have 60 mm from the data column to the margin.
        {"Referentie: " + *in.reference, 9, Fit::cut},
        {"Factuurnummer: " + in.number, 9, Fit::cut},
        {in.company_name, 14, Fit::shrunk},
        {in.recipient_name, 11, Fit::shrunk},
        {in.recipient_lines.front(), 9, Fit::shrunk},
        {in.recipient_lines.back(), 9, Fit::kept},
    };
    const auto lines = file.lines();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The line is found by the text's first word. That works for "BTW:" because long_texts
        // replaces the company's lines, one of which starts with the same word in sample().
        const auto line = line_of(lines, c.text.substr(0, c.text.find(' ')));
        expect_fitted(line, c.text, c.size, c.fit);
        EXPECT_LE(end_mm(line), 190);
        if (c.fit != Fit::kept) {
            // Keeps the fitting from overdoing it: a text that was made smaller or cut must still
            // end within 6 mm of the margin, so past 184 mm.
            EXPECT_GT(end_mm(line), 190 - 6) << "smaller or cut before its room ends";
        }
    }
    // Amounts are never cut: smaller where they do not fit.
    const auto text = file.text();
    EXPECT_NE(text.find("€ 1.234.567.890,12"), std::string::npos) << text;
    EXPECT_NE(text.find("€ 1.493.827.147,05"), std::string::npos) << text;
}

TEST(InvoicePdfPlacing, CompanyNameRunsToTheLogoOrTheRightMargin) {
    const std::string krakeling = "Bakkerij & Banketbakkerij De Gouden Krakeling";  // 133 mm at 14 pt bold
    // 166 mm at 6 pt bold.
    const std::string purveyors =
        krakeling + " en Zonen, Brood- en Banketbakkers sinds 1921, Leveranciers van het Koninklijk Huis B.V.";
    // The name starts at 20 mm, so it has 170 mm to the margin or 128 mm to the end of its room
    // before the logo. The 133 mm name fits the first at 14 pt but needs about 13.5 pt for the
    // second. The one that is 166 mm wide at 6 pt just fits 170 mm, and beside the logo it has to
    // be cut.
    const struct {
        const char* name;
        std::string company;
        bool logo;
        Fit fit;
        double end_mm;  // the line ends by here
    } cases[] = {
        {"no logo: whole", krakeling, false, Fit::kept, 190},
        {"no logo: wider than the margin allows", krakeling + " en Zonen B.V. Amsterdam", false, Fit::shrunk, 190},
        {"no logo: wider still", purveyors, false, Fit::shrunk, 190},
        {"logo: whole before it", "Banketbakkerij De Gouden Krakeling B.V.", true, Fit::kept, 148},
        {"logo: wider than the room before it", krakeling, true, Fit::shrunk, 148},
        {"logo: too wide for it at 6 pt", purveyors, true, Fit::cut, 148},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        auto in = sample();
        in.company_name = c.company;
        PdfAppearance look;
        if (c.logo) look.logo = logo_of(png(200, 100, false));
        const auto pdf = pdf_of(in, look);
        keep("company-name-" + std::to_string(i) + ".pdf", pdf);
        PdfFile file(pdf);
        const auto name = line_of(file.lines(), c.company.substr(0, c.company.find(' ')));
        expect_fitted(name, c.company, 14, c.fit);
        EXPECT_LE(end_mm(name), c.end_mm);
        if (c.fit != Fit::kept) {
            EXPECT_GT(end_mm(name), c.end_mm - 6) << "smaller or cut before its room ends";
        }
        // A logo of 200 x 100 pixels is 45 mm wide and so 22.5 mm high.
        if (c.logo) expect_clear_of_logo(file, 22.5);
        EXPECT_TRUE(file.placing_faults().empty());
    }
}

TEST(InvoicePdfPlacing, CompanyLinesRunToTheLogoBelowItToTheMarginBesideTheTitleTo128) {
    // 149 mm at 8.5 pt with the line's number. Lines at 279, 274.8, ... 245.4 mm:
    // a logo 22.5 mm high reaches down to 264.5 mm (the fifth line's ascent), the
    // title's band up to 256.6 mm (the seventh line).
    const std::string text =
        "Bezoekadres: Industrieweg 1234567, Bedrijventerrein De Lange Akkers Noord-Oost, Nieuwegein";
    // Expected ends for nine lines. With 149 mm at 8.5 pt a line fits the 170 mm up to the margin.
    // For 128 mm beside the logo it shrinks to about 7.3 pt and for 108 mm beside the title to
    // about 6.2 pt, still above 6, so no line is cut. Only the first five differ between the two
    // rows; the sixth is already below the logo.
    const struct {
        bool logo;
        std::vector<double> ends;  // per line: the end of its room, in mm
    } cases[] = {
        {false, {190, 190, 190, 190, 190, 190, 128, 128, 128}},
        {true, {148, 148, 148, 148, 148, 190, 128, 128, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logo ? "logo" : "no logo");
        auto in = sample();
        in.company_lines.clear();
        // The number in front gives each line a first word of its own, by which line_of tells the
        // otherwise equal lines apart.
        for (std::size_t i = 0; i < c.ends.size(); ++i) in.company_lines.push_back(std::to_string(i) + ": " + text);
        PdfAppearance look;
        if (c.logo) look.logo = logo_of(png(200, 100, false));
        const auto pdf = pdf_of(in, look);
        keep(std::string("company-lines") + (c.logo ? "-logo" : "") + ".pdf", pdf);
        PdfFile file(pdf);
        const auto lines = file.lines();
        for (std::size_t i = 0; i < c.ends.size(); ++i) {
            SCOPED_TRACE(i);
            const auto line = line_of(lines, std::to_string(i) + ":");
            // Comparing doubles for equality works here because both sides are the same literal.
            const bool room = c.ends[i] == 190;
            expect_fitted(line, in.company_lines[i], 8.5F, room ? Fit::kept : Fit::shrunk);
            EXPECT_LE(end_mm(line), c.ends[i]);
            if (!room) {
                EXPECT_GT(end_mm(line), c.ends[i] - 6) << "smaller before its room ends";
            }
        }
        if (c.logo) expect_clear_of_logo(file, 22.5);
        EXPECT_TRUE(file.placing_faults().empty());
    }
}

TEST(InvoicePdfPlacing, WideAmountsEndByTheirColumnOrTheRightMargin) {
    // In each row the price and the VAT add up to the gross amount. They run from five digits
    // before the comma to fifteen, from amounts that fit or only have to move to ones that need a
    // smaller size.
    const struct {
        const char* price;  // one item of quantity 1: its amount too, and the subtotal
        const char* vat;
        const char* gross;
    } cases[] = {
        {"1000000.00", "210000.00", "1210000.00"},
        {"1000000000.00", "210000000.00", "1210000000.00"},
        {"16848.44", "3538.17", "20386.61"},
        {"15161839.59", "3183986.32", "18345825.91"},
        {"826446280991735.53", "173553719008264.46", "999999999999999.99"},
    };
    for (const auto lang : {records::DocLang::nl, records::DocLang::de})
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.gross << ", language " << static_cast<int>(lang));
            auto in = sample();
            in.lang = lang;
            auto& line = in.lines.front();
            line.quantity = "1";
            // One value fills the unit price, the line's amount and the subtotal, so the same
            // width is tried in two table columns and in the totals at once.
            line.unit_price = line.amount = in.net = dec(c.price);
            in.vat = dec(c.vat);
            in.gross = dec(c.gross);
            const auto pdf = pdf_of(in, {});
            keep(std::string("amounts-") + c.gross + ".pdf", pdf);
            PdfFile file(pdf);
            for (const auto& fault : file.line_faults(190 * pt_per_mm)) ADD_FAILURE() << fault;
            EXPECT_TRUE(file.placing_faults().empty());
            const auto lines = file.lines();
            const auto gap_mm = [](const PdfFile::Word& left, const PdfFile::Word& right) {
                return (right.x_min - left.x_max) / pt_per_mm;
            };
            // The item: "Consultancy (uur) 1 € price 21% € amount".
            const auto item = line_of(lines, "Consultancy");
            // The words by index: 0 and 1 the description, 2 the quantity, 3 and 4 the price, 5
            // the rate, 6 and 7 the amount. A number of words other than 8 means that two ran
            // together or one was lost, and the indexes below would point to the wrong ones.
            ASSERT_EQ(item.words.size(), 8u) << item.text();
            // The extra 0.01 mm here, and the 1.99 below for a gap of 2 mm, leave room for
            // rounding in the coordinates.
            EXPECT_LE(item.words[4].x_max / pt_per_mm, 153.01) << "the price ends 2 mm before the VAT column";
            EXPECT_GE(gap_mm(item.words[2], item.words[3]), 1.99) << item.text();
            EXPECT_GE(gap_mm(item.words[5], item.words[6]), 1.99) << item.text();
            const std::string price = item.words[3].text + " " + item.words[4].text;
            // Compared with the full formatted amount, so a digit that was cut off would show.
            EXPECT_EQ(price, PdfPageBuilder("€", {}).money_text(dec(c.price)));
            // The totals: each label at least 2 mm before its amount.
            const auto& labels = document_labels(lang);
            for (const auto label : {labels.subtotal, labels.vat, labels.total}) {
                // line_of compares one word, so this lookup needs labels of a single word, as the
                // Dutch and German ones are.
                const auto total = line_of(lines, std::string(label));
                ASSERT_EQ(total.words.size(), 3u) << total.text();
                EXPECT_GE(gap_mm(total.words[0], total.words[1]), 1.99) << total.text();
            }
            // The prefix is four bytes long, three for the euro sign and one for the blank, which
            // is why its size is computed before it is taken off.
            EXPECT_EQ(line_of(lines, std::string(labels.total)).words[2].text,
                      PdfPageBuilder("€", {}).money_text(dec(c.gross)).substr(std::string("€ ").size()));
        }
}

TEST(InvoicePdfPlacing, AmountsThatOnlyPassTheirColumnKeepTheirSize) {
    auto in = sample();
    in.lines.front().quantity = "1";
    // Starting at 130 mm this price would end at 161. Moved to end at 153 it starts at about 122
    // mm, which is still clear of the quantity, so the size can stay at 9 pt. The total does the
    // same: 172 + 26 is 198, so it starts at about 164 mm.
    in.lines.front().unit_price = dec("1000000000.00");  // 31 mm from 130 mm: drawn ending at 153 mm
    in.gross = dec("18345825.91");                       // 26 mm from 172 mm: drawn ending at 190 mm
    PdfFile file(pdf_of(in, {}));
    const auto lines = file.lines();
    const auto item = line_of(lines, "Consultancy");
    ASSERT_EQ(item.words.size(), 8u) << item.text();
    const auto& price = item.words[4];
    EXPECT_NEAR(price.x_max / pt_per_mm, 153, 0.3);
    // 9 pt gives a box of 10.476 points; the total below, at 10 pt, one of 11.64.
    EXPECT_NEAR(price.y_max - price.y_min, 9 * 1.164, 0.05);
    const auto total = line_of(lines, "Totaal");
    ASSERT_EQ(total.words.size(), 3u) << total.text();
    EXPECT_NEAR(total.words[2].x_max / pt_per_mm, 190, 0.3);
    EXPECT_NEAR(total.words[2].y_max - total.words[2].y_min, 10 * 1.164, 0.05);
}

// The legal lines of a company as one footer: about 190 characters, two lines at 8 pt.
const std::string legal_footer =
    "Groothandel Van der Berg B.V. · Industrieweg 14, 3542 AD Utrecht · KvK 30123456 · BTW NL812345678B01 · "
    "IBAN NL91ABNA0417164300 · Op al onze leveringen zijn de algemene voorwaarden van toepassing";

// Three lines at 8 pt.
const std::string three_line_footer =
    legal_footer + " · Kantoor open van maandag tot en met vrijdag, 8.30 tot 17.00 uur";

// The footer's lines on the last page, from the top down.
std::vector<PdfFile::Line> footer_lines(const PdfFile& file) { return file.lines_below(file.pages(), 26); }

// Turns a distance in points from the top into mm from the bottom, the direction in which the
// page's places are given. A baseline 799.37 points down is 282 mm from the top, so it stands at
// 15 mm.
double baseline_mm(const PdfFile::Line& line) { return 297 - line.baseline / pt_per_mm; }

TEST(InvoicePdfFitting, CreditNoteReferenceAndLegalFooterStandWholeInEveryLanguageAndLayout) {
    const std::string reference = "Creditering factuur 2026-0002";
    for (const auto layout : {PdfLayout::modern, PdfLayout::klassiek, PdfLayout::compact})
        for (const auto lang :
             {records::DocLang::nl, records::DocLang::en, records::DocLang::de, records::DocLang::fr}) {
            SCOPED_TRACE(::testing::Message()
                         << "layout " << static_cast<int>(layout) << ", language " << static_cast<int>(lang));
            auto in = sample();
            in.kind = records::DocKind::credit_note;
            in.lang = lang;
            in.reference = reference;
            PdfAppearance look;
            look.layout = layout;
            look.logo = logo_of(png(200, 100, false));
            look.footer = legal_footer;
            const auto pdf = pdf_of(in, look);
            keep("credit-note-" + std::to_string(static_cast<int>(layout)) + "-" +
                     std::to_string(static_cast<int>(lang)) + ".pdf",
                 pdf);
            PdfFile file(pdf);
            const std::string row = std::string(document_labels(lang).reference) + ": " + reference;
            // Label and reference must be found as one run of text: a reference that was cut or
            // broken onto a second line would not match.
            EXPECT_NE(file.text().find(row), std::string::npos) << row << "\n" << file.text();
            // Equality shows two things: no part of the footer is cut, and nothing else stands in
            // the bottom 26 mm of the last page.
            EXPECT_EQ(PdfFile::joined(footer_lines(file)), legal_footer);
            for (const auto& fault : file.placing_faults()) ADD_FAILURE() << fault;
            for (const auto& fault : file.line_faults(190 * pt_per_mm)) ADD_FAILURE() << fault;
        }
}

TEST(InvoicePdfFitting, FooterWrapsOntoThreeLinesAtMostAboveItsPlaceThenIsCut) {
    const struct {
        const char* name;
        std::string footer;
        std::size_t lines;
        bool whole;
    } cases[] = {
        {"one line", "  KvK 30123456 · BTW NL812345678B01  ", 1, true},
        {"the legal lines", legal_footer, 2, true},
        {"three lines", three_line_footer, 3, true},
        {"longer than three lines", three_line_footer + " · " + legal_footer, 3, false},
        {"one word wider than three lines", std::string(300, 'W'), 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfAppearance look;
        look.footer = c.footer;
        const auto pdf = pdf_of(sample(), look);
        keep(std::string("footer-") + c.name + ".pdf", pdf);
        PdfFile file(pdf);
        const auto lines = footer_lines(file);
        ASSERT_EQ(lines.size(), c.lines) << PdfFile::joined(lines);
        // The last line at 15 mm, where a footer of one line stands; the others
        // 3.5 mm apart above it; all 8 pt and within the margins.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // With three lines the baselines are 22, 18.5 and 15 mm: the block grows upwards and
            // its last line stays in place.
            EXPECT_NEAR(baseline_mm(lines[i]), 15 + 3.5 * static_cast<double>(lines.size() - 1 - i), 0.2) << i;
            EXPECT_NEAR(lines[i].words.front().x_min, 20 * pt_per_mm, 0.5);
            EXPECT_LE(lines[i].words.back().x_max, 190 * pt_per_mm + 0.01);
            for (const auto& w : lines[i].words) EXPECT_NEAR(w.y_max - w.y_min, 8 * 1.164, 0.2) << w.text;
        }
        const std::string printed = PdfFile::joined(lines);
        // The first case has blanks around its text; what is printed is compared with the trimmed
        // form.
        const std::string trimmed(trim_white_space(c.footer));
        if (c.whole) {
            EXPECT_EQ(printed, trimmed);
            continue;
        }
        ASSERT_TRUE(printed.ends_with("…")) << printed;
        const std::string kept = printed.substr(0, printed.size() - std::string("…").size());
        // A word broken at a line's end reads as two words.
        const auto without_blanks = [](std::string text) {
            std::erase(text, ' ');
            return text;
        };
        EXPECT_TRUE(without_blanks(trimmed).starts_with(without_blanks(kept))) << printed;
        // For that word more than 150 characters have to be left, which a cut made too early would
        // not reach.
        EXPECT_GT(kept.size(), trimmed.size() / 2) << "three lines are used";
    }
}

TEST(InvoicePdfFitting, AWrappedFooterKeepsClearOfTheLastPagesTexts) {
    // As the table grows by a row, the totals and the pay-before sentence end
    // lower on the page, until they go on to the next page. (Klassiek places
    // everything where Modern does.)
    for (const auto layout : {PdfLayout::modern, PdfLayout::compact})
        for (const auto kind : {records::DocKind::invoice, records::DocKind::credit_note})
            for (int rows = 25; rows <= 37; ++rows) {
                SCOPED_TRACE(::testing::Message() << "layout " << static_cast<int>(layout) << ", kind "
                                                  << static_cast<int>(kind) << ", " << rows << " rows");
                auto in = sample();
                in.kind = kind;
                in.lines.assign(static_cast<std::size_t>(rows), in.lines.front());
                PdfAppearance look;
                look.layout = layout;
                look.footer = three_line_footer;
                const auto pdf = pdf_of(in, look);
                keep("bottom-" + std::to_string(static_cast<int>(layout)) + "-" +
                         std::to_string(static_cast<int>(kind)) + "-" + std::to_string(rows) + ".pdf",
                     pdf);
                PdfFile file(pdf);
                for (const auto& fault : file.placing_faults()) ADD_FAILURE() << fault;
                const auto text = file.text();
                // No row may be lost or printed twice where the table goes on to another page.
                EXPECT_EQ(count_of(text, "Consultancy (uur)"), rows);
                EXPECT_NE(text.find("€ 1.210,00"), std::string::npos);
                // footer_lines collects whatever stands in the last 26 mm. A total or sentence
                // that came down that far would be joined to the footer and break the equality.
                EXPECT_EQ(PdfFile::joined(footer_lines(file)), three_line_footer);
            }
}

TEST(InvoicePdfFitting, AFooterThatWouldReachWhatIsDrawnAboveItGoesOnANewPage) {
    // The documents end above what three lines reach (24.6 mm); this is the
    // footer's own guard.
    const struct {
        const char* name;
        float last_y;  // of the page's last text or rule
        bool rule;
        std::string footer;
        int pages;
    } cases[] = {
        {"three lines, a text at 21 mm", 21, false, three_line_footer, 2},
        {"three lines, a rule at 24 mm", 24, true, three_line_footer, 2},
        {"three lines, a text at 26 mm", 26, false, three_line_footer, 1},
        {"two lines, a text at 22 mm", 22, false, legal_footer, 1},
        {"one line, a text at 20 mm", 20, false, "KvK 30123456", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfPageBuilder page("€", PdfAppearance{});
        // draw_rule takes its height from the page's current position, while write_text is given
        // its own; setting the position for both lets the footer's check see the same height in
        // either case.
        page.set_y(c.last_y);
        if (c.rule)
            page.draw_rule();
        else
            page.write_text("Laatste regel", 9, 20, c.last_y, false);
        draw_footer(page, c.footer);
        PdfFile file(std::move(page).finish().value());
        EXPECT_EQ(file.pages(), c.pages);
        auto footer = footer_lines(file);
        // On a single page the test's own text lies within the 26 mm that footer_lines reads, so
        // it is taken out before the comparison. On a second page only the footer is there.
        std::erase_if(footer, [](const auto& line) { return line.words.front().text == "Laatste"; });
        EXPECT_EQ(PdfFile::joined(footer), c.footer);
        for (const auto& fault : file.placing_faults()) ADD_FAILURE() << fault;
    }
}

TEST(PdfPageBuilder, PageBreakRules) {
    PdfPageBuilder page("€", PdfAppearance{});
    page.set_y(25);
    // The limit of 20 mm itself is still on the page; only a position below it starts a new one,
    // as 24.99 - 5 = 19.99 does further down.
    page.advance(5);  // exactly 20: stays
    EXPECT_EQ(page.page_count(), 1);
    EXPECT_FLOAT_EQ(page.y(), 20);
    page.set_y(25.5F);
    // Asks for room ahead of time: 25.5 - 6 would be 19.5, so the page changes before anything is
    // drawn and the position goes back to the top, 285 mm.
    page.break_if_no_room(6);  // 19.5 < 20
    EXPECT_EQ(page.page_count(), 2);
    EXPECT_FLOAT_EQ(page.y(), 285);
    page.set_y(24.99F);
    page.advance(5);
    EXPECT_EQ(page.page_count(), 3);
    const auto pdf = std::move(page).finish().value();
    EXPECT_EQ(PdfFile(pdf).pages(), 3);  // the empty last page too

    PdfAppearance compact;
    compact.layout = PdfLayout::compact;
    PdfPageBuilder small("€", compact);
    small.advance(5);
    // Compact draws its steps closer together: an advance of 5 moves down by 4.1 mm. The top of
    // the page is the same 285 mm.
    EXPECT_NEAR(small.y(), 285 - 4.1, 1e-4);
    // The minus sign stands after the currency and its blank, directly before the digits.
    EXPECT_EQ(small.money_text(Decimal::parse("-12").value()), "€ -12,00");
}

}  // namespace
}  // namespace quorvane::documents
