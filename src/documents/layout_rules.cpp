/*
 * Turns settings text, enum values and measured widths into the layouts, colours, strings and
 * positions a page is drawn with, keeping no state between calls. Text measuring comes in as a
 * width_at callback, so the fitting code needs neither cairo nor a font; place_amount builds on
 * fit_size_to. Input outside the expected forms gives a default instead of an error, so a bad
 * setting still yields a document. The label and title tables are indexed by enum value, which
 * ties their order to the enumerations.
 */
#include "documents/layout_rules.hpp"

#include <glib.h>

#include <algorithm>
#include <array>

#include "common/ascii_case.hpp"
#include "common/utf8.hpp"
#include "common/white_space.hpp"
#include "documents/grapheme_rules.hpp"

namespace quorvane::documents {

using records::DocKind;
using records::DocLang;
using records::VatTreatment;

PdfLayout parse_pdf_layout(std::string_view text) {
    const std::string lower = ascii_lower(trim_white_space(text));
    if (lower == "klassiek" || lower == "classic") return PdfLayout::klassiek;
    if (lower == "compact") return PdfLayout::compact;
    return PdfLayout::modern;
}

namespace {

// Gives 0 to 15, or -1 for another character, so the caller can test the sign.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Rgb parse_accent_color(std::string_view text) {
    // The trim comes before the "#" is removed: "# ff0000" keeps its inner blank, is seven
    // characters long and gives the default.
    std::string_view rest = trim_white_space(text);
    while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
    if (rest.size() != 6) return default_accent;
    std::array<std::uint8_t, 3> parts{};
    for (std::size_t i = 0; i < 3; ++i) {
        const int high = hex_digit(rest[2 * i]);
        const int low = hex_digit(rest[2 * i + 1]);
        if (high < 0 || low < 0) return default_accent;
        // At most 15 * 16 + 15 = 255, so the cast loses nothing; "63" gives 6 * 16 + 3 = 99.
        parts[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return Rgb{parts[0], parts[1], parts[2]};
}

std::string currency_prefix(std::string_view currency) {
    // The match is exact: "eur" is not taken for the euro and gives "eur ".
    if (currency == "EUR") return "€";
    return std::string(currency) + " ";
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t n) {
    // Byte offsets of the clusters: their count is the text's length in characters, and a cut at
    // one of them splits no character.
    const std::vector<std::size_t> starts = grapheme_starts(text);
    if (starts.size() <= n) return std::string(text);
    // Caught here because n - 1 would wrap around for an unsigned zero.
    if (n == 0) return std::string();
    // With "Factuur" and n = 4, starts[3] is 3, so "Fac" and the ellipsis make four characters.
    return std::string(text.substr(0, starts[n - 1])) + "…";
}

namespace {

// The mask drops the plane and the lowest bit, so one test finds both code points of a plane:
// 0x1FFFF & 0xFFFE is 0xFFFE.
bool is_noncharacter(char32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

// NUL, the other C0 controls, DEL and the C1 controls.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Unicode's Stream-Safe Text Format allows 30 non-starters in a row.
constexpr int marks_in_a_row = 30;

// What a character is to a run of marks: one of its marks; one the shaper
// passes over when it puts a mark on its base (a format character, as U+200C or
// U+200B, or a code point not yet assigned), which does not end the run; or
// another character, which ends it.
enum class InMarkRun { mark, passed_over, ends };

InMarkRun in_mark_run(char32_t c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_NON_SPACING_MARK:
        case G_UNICODE_SPACING_MARK:
        case G_UNICODE_ENCLOSING_MARK:
            return InMarkRun::mark;
        case G_UNICODE_FORMAT:
        case G_UNICODE_UNASSIGNED:
            return InMarkRun::passed_over;
        default:
            return InMarkRun::ends;
    }
}

}  // namespace

std::string printable_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    int marks = 0;  // of the run going on; a character dropped does not end it
    for (std::string_view rest = text; !rest.empty();) {
        const Utf8Sequence next = decode_utf8(rest);
        const std::string_view bytes = rest.substr(0, next.length);
        // The loop ends only if decode_utf8 gives a length of at least one for ill-formed bytes
        // too.
        rest.remove_prefix(next.length);
        if (!next.valid) {
            append_utf8(out, 0xFFFD);
            marks = 0;
        } else if (!is_noncharacter(next.code_point) && !is_control(next.code_point)) {
            const InMarkRun part = in_mark_run(next.code_point);
            if (part == InMarkRun::ends) marks = 0;
            // The count goes up for marks alone, as || skips the increment for other parts. The
            // 31st mark in a row makes it 31 and is left out.
            if (part != InMarkRun::mark || ++marks <= marks_in_a_row) out.append(bytes);
        }
    }
    return out;
}

float header_text_end(Band text, Band beside, std::optional<Band> logo) {
    // The data column is tested first because its limit is further left: 130 - 2 = 128 mm against
    // 150 - 2 = 148 mm for the logo. A text that meets both must stop at the nearer one.
    if (text.meets(beside)) return data_column_x - column_gap;
    if (logo && text.meets(*logo)) return logo_left_x - column_gap;
    return right_margin;
}

// A text 40 mm wide at size 9 with 30 mm of room gets 9 * 30 / 40 = 6.75. Room of zero or less
// goes straight to `smallest`, where the text may still be too wide.
float fit_size_to(const std::function<float(float)>& width_at, float size, float room, float smallest) {
    const float natural = width_at(size);
    if (natural <= room) return size;
    // Widths grow in proportion to the size; the steps make up for rounding.
    float fitted = room > 0 ? std::max(smallest, size * room / natural) : smallest;
    while (fitted > smallest && width_at(fitted) > room) fitted = std::max(smallest, fitted - 0.1F);
    return fitted;
}

// With x = 130, end = 153 and left_bound = 114, a 30 mm amount keeps its size and moves left to
// 123. One of 45 mm at size 9 has 39 mm of room, shrinks to 9 * 39 / 45 = 7.8 and starts at 114.
AmountPlace place_amount(const std::function<float(float)>& width_at, float size, float x, float end,
                         float left_bound) {
    const float width = width_at(size);
    if (x + width <= end) return {x, size};
    const float fitted = fit_size_to(width_at, size, end - left_bound, smallest_text_size);
    return {end - width_at(fitted), fitted};
}

std::string vat_rate_label(VatTreatment vat) {
    switch (vat) {
        case VatTreatment::standard:
            return "21%";
        case VatTreatment::reduced:
            return "9%";
        case VatTreatment::zero:
            return "0%";
        case VatTreatment::exempt:
            return "vrij";
        case VatTreatment::reverse:
            return "verlegd";
    }
    // Reached only by a value that is none of the enumerators.
    return "21%";
}

void push_labeled_line(std::vector<std::string>& lines, std::string_view label, std::string_view value) {
    const std::string_view trimmed = trim_white_space(value);
    if (trimmed.empty()) return;
    // Nothing is put between the two, so the label must bring its own colon and blank.
    lines.push_back(std::string(label) + std::string(trimmed));
}

std::vector<std::string> collect_nonblank_lines(std::vector<std::string> texts) {
    std::vector<std::string> kept;
    for (auto& text : texts)
        if (!is_blank(text)) kept.push_back(std::move(text));
    return kept;
}

namespace {

// The rows stand in the order of DocLang and fill DocumentLabels by position. A new member needs
// its text at the same place in the four rows; a row left short would still compile, with its last
// label empty.
constexpr std::array<DocumentLabels, 4> labels{{
    {"Factuurnummer", "Factuurdatum", "Vervaldatum", "Referentie", "Aan", "Omschrijving", "Aantal", "Prijs", "Btw",
     "Bedrag", "Subtotaal", "Totaal", "Gelieve te betalen vóór"},
    {"Invoice number", "Invoice date", "Due date", "Reference", "To", "Description", "Qty", "Price", "VAT", "Amount",
     "Subtotal", "Total", "Please pay before"},
    {"Rechnungsnummer", "Rechnungsdatum", "Fälligkeitsdatum", "Referenz", "An", "Beschreibung", "Menge", "Preis",
     "USt.", "Betrag", "Zwischensumme", "Gesamt", "Bitte zahlen bis"},
    {"Numéro de facture", "Date de facture", "Échéance", "Référence", "À", "Description", "Qté", "Prix", "TVA",
     "Montant", "Sous-total", "Total", "À payer avant le"},
}};

// The row is the language, in the order of the labels above, and the column is the document kind.
constexpr std::array<std::array<std::string_view, 4>, 4> titles{{
    {"Factuur", "Offerte", "Opdrachtbevestiging", "Creditnota"},
    {"Invoice", "Quote", "Order", "Credit note"},
    {"Rechnung", "Angebot", "Auftragsbestätigung", "Gutschrift"},
    {"Facture", "Devis", "Confirmation de commande", "Avoir"},
}};

std::size_t lang_index(DocLang lang) {
    const auto i = static_cast<std::size_t>(lang);
    // A value outside the table falls back to the first row, Dutch, so the lookups stay in bounds.
    return i < 4 ? i : 0;
}

}  // namespace

const DocumentLabels& document_labels(DocLang lang) { return labels[lang_index(lang)]; }

std::string_view document_title(DocKind kind, DocLang lang) {
    const auto k = static_cast<std::size_t>(kind);
    return titles[lang_index(lang)][k < 4 ? k : 0];
}

// Only an absent number counts as a draft; a number that is present but empty is returned empty.
std::string number_or_concept(const std::optional<std::string>& number) { return number ? *number : "CONCEPT"; }

std::string number_or_concept_lower(const std::optional<std::string>& number) { return number ? *number : "concept"; }

}  // namespace quorvane::documents
