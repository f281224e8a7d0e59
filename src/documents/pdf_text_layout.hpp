#pragma once
// The text of the built-in PDFs laid out by Pango on cairo: each run shaped
// (HarfBuzz), put in visual order within itself (the bidirectional algorithm, a
// right-to-left word drawn right to left) and drawn in DejaVu Sans wherever that
// font has the glyph, else in the first installed font that has it (fontconfig's
// fallback: install-deps adds the Noto fonts, and Droid Sans Fallback for CJK).
// What draws a run also measures it.
//
//   PdfTextLayout text(cr);
//   float w = text.width("שלום world", 9, false);     // points
//   text.draw(cr, "שלום world", 9, false, x, y);     // baseline starting at (x, y), points
//
// One layout per document and thread; the fonts are opened once per thread.
#include <cairo.h>

#include <memory>
#include <string>
#include <string_view>

namespace quorvane::documents {

class PdfTextLayout {
public:
    explicit PdfTextLayout(cairo_t* cr);
    ~PdfTextLayout();
    PdfTextLayout(const PdfTextLayout&) = delete;
    PdfTextLayout& operator=(const PdfTextLayout&) = delete;

    // The run's advance width, or its ink's right end when that lies further
    // right, in points. `text` must be well-formed UTF-8; 0 for a size that is
    // not a positive number.
    double width(std::string_view text, double size, bool bold);
    // Draws the run in the current source colour with the left end of its
    // baseline at (x, y) points; nothing for a size that is not a positive number.
    void draw(cairo_t* cr, std::string_view text, double size, bool bold, double x, double y);

private:
    bool set(std::string_view text, double size, bool bold);

    struct Pango;
    std::unique_ptr<Pango> pango_;
    // What the layout holds now: a text is measured, fitted and drawn with the
    // same arguments one after the other, and laid out once for all of them.
    std::string text_;
    double size_ = 0;
    bool bold_ = false;
    bool laid_out_ = false;
};

// Reads the font configuration now (it is read on first use otherwise).
void preload_text_fonts();

}  // namespace quorvane::documents
