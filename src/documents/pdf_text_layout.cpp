#include "documents/pdf_text_layout.hpp"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane::documents {
namespace {

// The system's fonts as fontconfig finds them, with the two DejaVu files the
// program is built with added, so that "DejaVu Sans" is always that font. Read
// once and given back when the process ends, after the last thread's font map;
// fontconfig serialises its own use of it.
class FontConfig {
public:
    FontConfig() : config_(FcInitLoadConfigAndFonts()) {
        FcConfigAppFontAddFile(config_, reinterpret_cast<const FcChar8*>(QV_DEJAVU_SANS_PATH));
        FcConfigAppFontAddFile(config_, reinterpret_cast<const FcChar8*>(QV_DEJAVU_SANS_BOLD_PATH));
    }
    ~FontConfig() { FcConfigDestroy(config_); }
    FontConfig(const FontConfig&) = delete;
    FontConfig& operator=(const FontConfig&) = delete;
    FcConfig* get() const { return config_; }

private:
    FcConfig* config_;
};

FcConfig* font_config() {
    static const FontConfig config;
    return config.get();
}

// A Pango font map serves one thread: each thread opens its own on first use and
// keeps it, with the fonts it has opened, until the thread ends.
struct ThreadFontMap {
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    ThreadFontMap() { pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), font_config()); }
    ~ThreadFontMap() { g_object_unref(map); }
    ThreadFontMap(const ThreadFontMap&) = delete;
    ThreadFontMap& operator=(const ThreadFontMap&) = delete;
};

PangoFontMap* thread_font_map() {
    thread_local ThreadFontMap font_map;
    return font_map.map;
}

// Outlines as the font gives them, at exact positions: widths grow with the size
// alone, as the fitting rules expect.
void set_font_options(PangoContext* context, cairo_t* cr) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_surface_get_font_options(cairo_get_target(cr), options);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
}

// A character no installed font has is drawn as its font's missing-glyph box, as
// cairo draws it, instead of Pango's box of hexadecimal digits: those digits
// would be drawn in a font of their own and read back from the PDF as text. The
// character itself stays the text of the glyph, for search and copy.
void draw_missing_as_boxes(PangoLayoutLine* line) {
    for (GSList* run = line->runs; run != nullptr; run = run->next) {
        auto* item = static_cast<PangoGlyphItem*>(run->data);
        PangoGlyphString* glyphs = item->glyphs;
        for (int i = 0; i < glyphs->num_glyphs; ++i) {
            PangoGlyphInfo& glyph = glyphs->glyphs[i];
            if ((glyph.glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0) continue;
            glyph.glyph = 0;
            PangoRectangle logical{};
            pango_font_get_glyph_extents(item->item->analysis.font, 0, nullptr, &logical);
            glyph.geometry.width = logical.width;
        }
    }
}

}  // namespace

void preload_text_fonts() { (void)font_config(); }

// fontconfig keeps what it reads from its configuration files and fonts until
// the process ends, some of it where LeakSanitizer cannot see it: that memory,
// taken once, is not reported as a leak in sanitized builds (the hook is read by
// LeakSanitizer alone).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

struct PdfTextLayout::Pango {
    PangoContext* context = nullptr;
    PangoLayout* layout = nullptr;
    PangoFontDescription* regular = nullptr;
    PangoFontDescription* bold = nullptr;
    ~Pango() {
        if (bold != nullptr) pango_font_description_free(bold);
        if (regular != nullptr) pango_font_description_free(regular);
        if (layout != nullptr) g_object_unref(layout);
        if (context != nullptr) g_object_unref(context);
    }
};

PdfTextLayout::PdfTextLayout(cairo_t* cr) : pango_(std::make_unique<Pango>()) {
    pango_->context = pango_font_map_create_context(thread_font_map());
    // Sizes are points, the page's unit.
    pango_cairo_context_set_resolution(pango_->context, 72);
    set_font_options(pango_->context, cr);
    pango_context_set_round_glyph_positions(pango_->context, FALSE);
    pango_context_set_language(pango_->context, pango_language_from_string("nl"));
    pango_->layout = pango_layout_new(pango_->context);
    pango_layout_set_single_paragraph_mode(pango_->layout, TRUE);
    pango_->regular = pango_font_description_from_string("DejaVu Sans");
    pango_->bold = pango_font_description_copy(pango_->regular);
    pango_font_description_set_weight(pango_->bold, PANGO_WEIGHT_BOLD);
}

PdfTextLayout::~PdfTextLayout() = default;

bool PdfTextLayout::set(std::string_view text, double size, bool bold) {
    if (!std::isfinite(size) || size <= 0 || size > 10'000) return false;
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    if (laid_out_ && size == size_ && bold == bold_ && text == text_) return true;
    PangoFontDescription* font = bold ? pango_->bold : pango_->regular;
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(pango_->layout, font);
    pango_layout_set_text(pango_->layout, text.data(), static_cast<int>(text.size()));
    // A line taken for change is measured afresh from its glyphs every time.
    draw_missing_as_boxes(pango_layout_get_line(pango_->layout, 0));
    text_.assign(text);
    size_ = size;
    bold_ = bold;
    laid_out_ = true;
    return true;
}

double PdfTextLayout::width(std::string_view text, double size, bool bold) {
    if (!set(text, size, bold)) return 0;
    PangoRectangle ink{};
    PangoRectangle logical{};
    pango_layout_line_get_extents(pango_layout_get_line_readonly(pango_->layout, 0), &ink, &logical);
    return pango_units_to_double(std::max(logical.x + logical.width, ink.x + ink.width));
}

void PdfTextLayout::draw(cairo_t* cr, std::string_view text, double size, bool bold, double x, double y) {
    if (!set(text, size, bold)) return;
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(pango_->layout, 0));
}

}  // namespace quorvane::documents
