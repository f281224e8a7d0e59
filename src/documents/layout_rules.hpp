#pragma once
// The pure rules of a document's look and texts: layout and accent colour from the
// settings, the currency prefix of amounts, cutting long texts, the VAT column
// text, the labels of the four document languages and the small line helpers of
// the letterhead and the recipient block.
//
//   auto layout = parse_pdf_layout(" Classic ");         // PdfLayout::klassiek
//   auto accent = parse_accent_color("##ff0000");        // {255, 0, 0}
//   truncate_with_ellipsis(description, 52);             // 51 characters and "…"
#include <cstddef>
#include <cstdint>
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

// The first n − 1 characters and "…" when the text has more than n Unicode
// characters; else the text unchanged.
std::string truncate_with_ellipsis(std::string_view text, std::size_t n);

// The text as it can be drawn: ill-formed UTF-8 replaced by U+FFFD and the
// noncharacters (U+FDD0 to U+FDEF, and U+xFFFE and U+xFFFF of every plane)
// dropped, which the PDF writer refuses to draw.
std::string printable_text(std::string_view text);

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
