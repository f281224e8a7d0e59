#pragma once
// The pure rules of a document's look and texts: layout and accent colour from the
// settings, the currency prefix of amounts, cutting long texts, the VAT column
// text, the labels of the four document languages, the small line helpers of
// the letterhead and the recipient block, and where measured texts may run.
//
//   auto layout = parse_pdf_layout(" Classic ");         // PdfLayout::klassiek
//   auto accent = parse_accent_color("##ff0000");        // {255, 0, 0}
//   truncate_with_ellipsis(description, 52);             // 51 characters and "…"
//   place_amount(width_at, 9, 130, 153, 114);            // ending at 153 mm when wider than 23 mm
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/enumerations.hpp"

namespace quorvane::documents {

enum class PdfLayout { modern, klassiek, compact };

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

// #2563EB: the accent of a company that has not chosen one.
inline constexpr Rgb default_accent{0x25, 0x63, 0xEB};

// Trimmed and ASCII lower-cased: "klassiek"/"classic" Klassiek, "compact" Compact,
// anything else Modern.
PdfLayout parse_pdf_layout(std::string_view text);

// Trimmed, every leading "#" removed, then exactly six hexadecimal digits; any
// other text gives default_accent.
Rgb parse_accent_color(std::string_view text);

// "€" for exactly "EUR", else the currency text and one blank.
std::string currency_prefix(std::string_view currency);

// The first n − 1 characters and "…" when the text has more than n characters
// (grapheme clusters, as grapheme_starts finds them: a letter with its accents
// counts once); else the text unchanged.
std::string truncate_with_ellipsis(std::string_view text, std::size_t n);

// The text as it is drawn (the stored text is not changed): ill-formed UTF-8
// replaced by U+FFFD; the noncharacters (U+FDD0 to U+FDEF, and U+xFFFE and
// U+xFFFF of every plane) dropped, which the PDF writer refuses to draw; the
// controls (NUL, the rest of C0, DEL and C1) dropped, which no font draws and
// of which a NUL would end the text (a text whose line feeds start new lines,
// as a letter's body, is split at them first); and of a run of more than 30
// combining marks (General_Category M) the first 30 kept, a run going on across
// the format characters and unassigned code points the shaper passes over.
// Thirty is the bound of Unicode's Stream-Safe Text Format for non-starters,
// which are all marks; no script puts more on one character, and the shaper's
// time grows with the square of a character's marks (of class 0 too, as U+0941).
std::string printable_text(std::string_view text);

// The page's columns and margins, in mm from the left edge.
inline constexpr float left_margin = 20;
// The right end of the text area, where the rules end and no amount passes.
inline constexpr float right_margin = 190;
// The column of the title and the document's (or the letter's) dates.
inline constexpr float data_column_x = 130;
// The logo's left edge.
inline constexpr float logo_left_x = 150;
// The room left between a text and the next column or the logo.
inline constexpr float column_gap = 2;

// A strip across the page, in mm from the bottom edge: what a line of text
// takes from its descent to its ascent, or what the logo takes.
struct Band {
    float bottom = 0;
    float top = 0;
    bool meets(const Band& other) const { return bottom < other.top && other.bottom < top; }
};

// Where a text of the top left (letterhead, recipient, addressee) that starts at
// the left margin and takes the band `text` must end: column_gap before the data
// column when it meets the band of the texts there (`beside`), else column_gap
// before the logo when it meets the logo's band, else at the right margin.
float header_text_end(Band text, Band beside, std::optional<Band> logo);

// The size, from `size` down to `smallest`, at which a text `width_at(size)` mm
// wide fits `room` mm; `smallest` when none does.
float fit_size_to(const std::function<float(float)>& width_at, float size, float room, float smallest);

// Amounts and the values of the page's head (names, addresses, the document's
// rows) shrink to fit their room, down to this size at the least.
inline constexpr float smallest_text_size = 6;

struct AmountPlace {
    float x = 0;
    float size = 0;
};

// Where an amount of a column at `x` is drawn, `width_at(s)` mm wide at size s:
// at x and `size` when it ends by `end`; else ending at `end`, at `size` when it
// then starts at `left_bound` (where the text to its left ends, and the gap) or
// right of it, else at the size that fits between the two, but not below
// smallest_text_size.
AmountPlace place_amount(const std::function<float(float)>& width_at, float size, float x, float end, float left_bound);

// The VAT column: "21%", "9%", "0%", "vrij", "verlegd" (Dutch in every language).
std::string vat_rate_label(records::VatTreatment vat);

// Appends the label and the trimmed value when the value is not blank.
void push_labeled_line(std::vector<std::string>& lines, std::string_view label, std::string_view value);

// The texts that are not blank, unchanged, in order.
std::vector<std::string> collect_nonblank_lines(std::vector<std::string> texts);

// The labels of an invoice-family page in one language.
struct DocumentLabels {
    std::string_view number;
    std::string_view issue_date;
    std::string_view due_date;
    std::string_view reference;
    std::string_view recipient;
    std::string_view description;
    std::string_view quantity;
    std::string_view price;
    std::string_view vat;
    std::string_view amount;
    std::string_view subtotal;
    std::string_view total;
    std::string_view pay_before;
};

const DocumentLabels& document_labels(records::DocLang lang);

// The page title of a document kind in a language ("Factuur", "Quote", "Avoir", ...).
std::string_view document_title(records::DocKind kind, records::DocLang lang);

// The number inside a document: the number, or "CONCEPT" for a draft.
std::string number_or_concept(const std::optional<std::string>& number);
// The number in a file name: the number, or "concept" for a draft.
std::string number_or_concept_lower(const std::optional<std::string>& number);

}  // namespace quorvane::documents
