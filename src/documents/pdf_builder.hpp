#pragma once
// The drawing layer of the built-in PDFs (invoice family, and the dunning letter
// that the dunning area draws): one A4 document on cairo, its texts laid out by
// PdfTextLayout (DejaVu Sans, fallback fonts for other scripts), a cursor in
// millimetres from the bottom edge, automatic page changes and the few
// primitives both documents use.
//
//   PdfPageBuilder page(currency_prefix(invoice.currency), appearance);
//   if (appearance.logo) page.place_logo(appearance.logo->data);
//   page.write_text("Factuur", 20, 130, 250, true);
//   page.advance(5);                                 // 5 mm × line factor, then the page test
//   std::string pdf = std::move(page).finish();
//
// Positions are millimetres (x from the left, y from the bottom), sizes points.
// A builder is used by one thread for one document; builders on different
// threads share only the fonts, which are loaded once per process.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/decimal.hpp"
#include "documents/layout_rules.hpp"

namespace quorvane::documents {

struct PdfLogo {
    std::string mime;  // as stored; the format is recognised from the bytes
    std::vector<std::uint8_t> data;
};

// The look of a built-in PDF that does not depend on the document.
struct PdfAppearance {
    std::optional<std::string> footer;
    std::optional<PdfLogo> logo;
    PdfLayout layout = PdfLayout::modern;
    Rgb accent = default_accent;
};

inline constexpr float page_top_mm = 285.0F;
inline constexpr float page_bottom_mm = 20.0F;

// The largest logo drawn: its pixels are decoded for every PDF.
inline constexpr long max_logo_side = 4096;
inline constexpr long max_logo_pixels = 16'000'000;

// A text as it fits its room, and the size to draw it at.
struct FittedText {
    std::string text;
    float size = 0;
};

class PdfPageBuilder {
public:
    PdfPageBuilder(std::string currency_prefix, const PdfAppearance& appearance);
    ~PdfPageBuilder();
    PdfPageBuilder(const PdfPageBuilder&) = delete;
    PdfPageBuilder& operator=(const PdfPageBuilder&) = delete;

    // A text run with its baseline starting at (x, y); not measured, cut or wrapped.
    // The text is drawn as printable_text gives it, shaped and in the visual order
    // of its scripts: a right-to-left text too has its left end at x.
    void write_text(std::string_view text, float size, float x, float y, bool bold);
    // write_text in the accent colour when the layout uses one (then back to black).
    void write_colored_text(std::string_view text, float size, float x, float y, bool bold);
    // Bold text at (x, cursor), in the accent colour when the layout uses one.
    void write_accent_text(std::string_view text, float size, float x);
    // A line across the text area (20 to 190 mm) at the cursor, accent coloured.
    void draw_rule();
    // The logo, 45 mm wide with its top left corner at (150, 287) mm (an image
    // taller than 29 mm at that width is drawn 29 mm high and narrower); an image
    // that is neither a readable PNG nor a readable JPEG, or has no pixels, is left
    // out, and so is one whose header gives more than max_logo_side pixels on a
    // side or more than max_logo_pixels (with a WARN naming its size). A JPEG is
    // embedded as its own bytes and never decoded.
    void place_logo(std::span<const std::uint8_t> image);

    // The advance width of the text as write_text draws it, in mm.
    float text_width(std::string_view text, float size, bool bold);
    // The text when it is at most `width` mm wide; else its longest beginning that
    // fits with "…" after it.
    std::string fit_text(std::string_view text, float size, bool bold, float width);
    // `size` when the text fits `width` mm at it; else the size at which it just
    // fits, but not below `smallest`.
    float fit_size(std::string_view text, float size, bool bold, float width, float smallest);
    // The text and its size for `width` mm: smaller first (fit_size, down to
    // `smallest`), and cut (fit_text) only when it is too wide even then.
    FittedText fit(std::string_view text, float size, bool bold, float width, float smallest);
    // The text on lines of at most `width` mm: broken at blanks, and inside a
    // word only where the word alone is wider than a line. The last of
    // `max_lines` lines takes the rest, cut by fit_text.
    std::vector<std::string> wrap_text(std::string_view text, float size, bool bold, float width,
                                       std::size_t max_lines = SIZE_MAX);
    // What a line of text at baseline y takes of the page's height, from the
    // font's descent to its ascent.
    Band text_band(float y, float size, bool bold);
    // What the logo takes of the page's height, once it is placed.
    std::optional<Band> logo_band() const { return logo_band_; }

    // Lowers the cursor by k × line factor, then page_break_if_below.
    void advance(float k);
    // A new page when the cursor is below 20 mm.
    void page_break_if_below();
    // A new page when k more millimetres (not scaled) would go below 20 mm.
    void break_if_no_room(float k);
    // A new page when a text or rule drawn on this page reaches below y mm (what
    // is drawn at the bottom is then clear of what sits above it).
    void break_if_drawn_below(float y);

    float y() const { return y_; }
    void set_y(float y) { y_ = y; }
    float line_factor() const { return line_factor_; }
    bool accent_on() const { return accent_on_; }
    int page_count() const { return finished_pages_ + 1; }
    // Prefix, blank, format_money: "€ 1.234,50".
    std::string money_text(const Decimal& amount) const;

    // Closes the current page (also an empty one) and gives the PDF file, or the
    // writer's status text when a drawing step or the writing failed.
    std::expected<std::string, std::string> finish() &&;

private:
    void new_page();
    void note_drawn(float bottom);
    void select_font(float size, bool bold);
    void set_accent_fill();
    void set_black_fill();

    struct Cairo;
    std::unique_ptr<Cairo> cairo_;
    std::string out_;
    float y_ = page_top_mm;
    float line_factor_ = 1.0F;
    bool accent_on_ = true;
    Rgb accent_;
    std::string prefix_;
    int finished_pages_ = 0;
    std::optional<Band> logo_band_;
    std::optional<float> lowest_drawn_;  // on the page being drawn, mm
};

// Loads the fonts now (they are loaded on first use otherwise): the server calls it
// at start so that no request pays for it.
void preload_pdf_fonts();

}  // namespace quorvane::documents
