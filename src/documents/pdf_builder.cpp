/*
 * Draws the pages of a PDF with cairo and gathers the file's bytes in out_. The constructor opens
 * a surface that writes to that string, the drawing methods take positions in mm from the left and
 * bottom edges, and finish() closes the surface and hands over the bytes or cairo's status text.
 * The cursor y_ moves down through advance(), which starts a new page below the bottom limit,
 * while lowest_drawn_ and logo_band_ record the space taken. Measuring and drawing both pass the
 * text through printable_text, so a width belongs to what is really drawn.
 */
#include "documents/pdf_builder.hpp"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "common/log.hpp"
#include "documents/money_rules.hpp"
#include "documents/pdf_fonts.hpp"
#include "documents/pdf_text_layout.hpp"

namespace quorvane::documents {
namespace {

constexpr std::string_view documents_target = "quorvane_documents";
// A point is 1/72 inch and an inch 25.4 mm: 72 / 25.4 = 2.834646.
constexpr double pt_per_mm = 2.834646;
// A4: 210 mm by 297 mm, in points.
constexpr double page_width_pt = 595.2756;
constexpr double page_height_pt = 841.8898;
constexpr double logo_left_pt = logo_left_x * pt_per_mm;
// Counted up from the bottom edge: 287 mm, which is 10 mm under the top of the page.
constexpr double logo_top_pt = 813.5434;
constexpr double logo_width_pt = 127.559;
constexpr double rule_width_pt = 1.0;
// The logo ends above 258 mm, clear of the title (20 pt at 250 mm) and the
// letter's date row below it: 29 mm at most, narrower when it would be taller.
constexpr double logo_height_limit_pt = (287.0 - 258.0) * pt_per_mm;

double x_pt(float x_mm) { return x_mm * pt_per_mm; }
// Cairo's y runs down from the top edge.
double y_pt(float y_mm) { return page_height_pt - y_mm * pt_per_mm; }

// Cairo hands over the file in pieces, and the closure is the address of out_. That string must
// stay where it is until the surface is finished.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

struct ByteReader {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
};

cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<ByteReader*>(closure);
    // A read is filled completely or fails. As pos does not pass the size, the subtraction cannot
    // wrap.
    if (reader->bytes.size() - reader->pos < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes.data() + reader->pos, length);
    reader->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

// The caller owns the surface it gets. On failure cairo returns a surface in an error state, not
// null, which is released here and turned into nullptr.
cairo_surface_t* decode_png(std::span<const std::uint8_t> bytes) {
    ByteReader reader{bytes};
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(read_bytes, &reader);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return nullptr;
    }
    return image;
}

// The manager must stay the first member: libjpeg knows only its address, and jpeg_fail casts that
// back to the whole struct.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's own handler, which ends the process. It must not return to the library, hence
// the jump to the setjmp in jpeg_size.
void jpeg_fail(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(error->jump, 1);
}

// Keeps the library's warnings and trace messages off the standard error stream.
void jpeg_quiet(j_common_ptr, int) {}

struct PixelSize {
    long width = 0;
    long height = 0;
};

// The caller makes sure that four bytes follow `at`. The bytes 00 00 01 2C give 256 + 44 = 300.
std::uint32_t big_endian32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

bool is_png(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t png_magic[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return bytes.size() >= 8 && std::memcmp(bytes.data(), png_magic, 8) == 0;
}

bool is_jpeg(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// The size in the IHDR chunk, which a PNG must begin with.
std::optional<PixelSize> png_size(std::span<const std::uint8_t> bytes) {
    // The signature takes 8 bytes, the chunk's length 4 and its type 4, so the type stands at 12,
    // the width at 16 and the height at 20, ending at byte 24.
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::nullopt;
    return PixelSize{big_endian32(bytes, 16), big_endian32(bytes, 20)};
}

// The size in the frame header, when the JPEG holds grey, RGB or YCbCr pixels.
std::optional<PixelSize> jpeg_size(std::span<const std::uint8_t> bytes) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    // Set after jpeg_std_error, which fills the manager with the library's defaults.
    error.manager.error_exit = jpeg_fail;
    error.manager.emit_message = jpeg_quiet;
    // An error inside libjpeg comes back here with 1. This stands before jpeg_create_decompress
    // because that call can fail too, and the zeroed info lets the destroy call handle an object
    // not yet set up. Keep objects with destructors out of the code below, since longjmp would
    // skip them.
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    const bool read = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
    // Copied out before the destroy call, as info is not to be read after it.
    const J_COLOR_SPACE space = info.jpeg_color_space;
    const PixelSize size{static_cast<long>(info.image_width), static_cast<long>(info.image_height)};
    jpeg_destroy_decompress(&info);
    // Other colour spaces, such as CMYK, count as having no size, so logo_image leaves such a logo
    // out.
    if (!read || (space != JCS_GRAYSCALE && space != JCS_RGB && space != JCS_YCbCr)) return std::nullopt;
    return size;
}

std::optional<PixelSize> image_size(std::span<const std::uint8_t> bytes) {
    if (is_png(bytes)) return png_size(bytes);
    if (is_jpeg(bytes)) return jpeg_size(bytes);
    return std::nullopt;
}

bool too_large(PixelSize size) {
    // The sides are tested first, so the product is taken only of two numbers within
    // max_logo_side.
    return size.width > max_logo_side || size.height > max_logo_side || size.width * size.height > max_logo_pixels;
}

// A surface of one pixel that carries the JPEG's bytes as its JPEG data: the PDF
// embeds those bytes at the size their header gives, and no pixel of the image is
// decoded or held.
cairo_surface_t* jpeg_surface(std::span<const std::uint8_t> bytes) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    // Cairo keeps the pointer, not a copy, and may read the bytes as late as when the page is
    // written, after the caller's span is gone. The deleter below frees the vector when cairo lets
    // go of the data.
    auto* copy = new std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    cairo_surface_set_mime_data(
        image, CAIRO_MIME_TYPE_JPEG, copy->data(), copy->size(),
        [](void* data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, copy);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return nullptr;
    }
    return image;
}

// For a JPEG the surface is one pixel while `size` holds the real measure; for a PNG the two
// agree. Whoever receives it must destroy the surface.
struct LogoImage {
    cairo_surface_t* surface = nullptr;
    PixelSize size;  // of the image, which the surface may not have
};

// The logo's surface, or none when it is unreadable, empty or too large.
LogoImage logo_image(std::span<const std::uint8_t> bytes) {
    // The size comes from the header, so an oversized PNG is turned away before memory is taken
    // for its pixels. A logo that fails here gives a null surface, and the document is drawn
    // without it.
    const auto size = image_size(bytes);
    if (!size || size->width <= 0 || size->height <= 0) return {};
    if (too_large(*size)) {
        log::warn(documents_target, "logo van {} x {} pixels blijft uit de PDF: groter dan {} pixels per zijde of {} pixels",
                  size->width, size->height, max_logo_side, max_logo_pixels);
        return {};
    }
    if (is_jpeg(bytes)) return {jpeg_surface(bytes), *size};
    cairo_surface_t* png = decode_png(bytes);
    if (png == nullptr) return {};
    return {png, {cairo_image_surface_get_width(png), cairo_image_surface_get_height(png)}};
}

}  // namespace

struct PdfPageBuilder::Cairo {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    const PdfFonts* fonts = nullptr;
    std::optional<PdfTextLayout> text;
    // The text layout was made on the context and the context on the surface, so they go in
    // reverse order. finish() leaves both pointers null, which the tests pass over.
    ~Cairo() {
        text.reset();
        if (cr != nullptr) cairo_destroy(cr);
        if (surface != nullptr) cairo_surface_destroy(surface);
    }
};

void preload_pdf_fonts() {
    (void)pdf_fonts();
    preload_text_fonts();
}

// The compact layout shortens line steps to 0.82, so advance(5) moves 4.1 mm; the klassiek layout
// turns the accent colour off. Surface, context and text layout are made in that order, each
// needing the one before.
PdfPageBuilder::PdfPageBuilder(std::string currency_prefix, const PdfAppearance& appearance)
    : cairo_(std::make_unique<Cairo>()),
      line_factor_(appearance.layout == PdfLayout::compact ? 0.82F : 1.0F),
      accent_on_(appearance.layout != PdfLayout::klassiek),
      accent_(appearance.accent),
      prefix_(std::move(currency_prefix)) {
    cairo_->fonts = &pdf_fonts();
    cairo_->surface = cairo_pdf_surface_create_for_stream(append_bytes, &out_, page_width_pt, page_height_pt);
    cairo_pdf_surface_set_metadata(cairo_->surface, CAIRO_PDF_METADATA_TITLE, "Factuur");
    cairo_pdf_surface_set_metadata(cairo_->surface, CAIRO_PDF_METADATA_CREATOR, "Quorvane");
    cairo_->cr = cairo_create(cairo_->surface);
    cairo_->text.emplace(cairo_->cr);
    // Black is the resting colour: methods that switch to the accent go back to it, so plain text
    // need not set a colour.
    cairo_set_source_rgb(cairo_->cr, 0, 0, 0);
    cairo_set_line_width(cairo_->cr, rule_width_pt);
}

// The surface writes into out_ when it closes: it goes first.
PdfPageBuilder::~PdfPageBuilder() { cairo_.reset(); }

void PdfPageBuilder::select_font(float size, bool bold) {
    cairo_set_font_face(cairo_->cr, bold ? cairo_->fonts->bold : cairo_->fonts->regular);
    cairo_set_font_size(cairo_->cr, size);
}

void PdfPageBuilder::write_text(std::string_view text, float size, float x, float y, bool bold) {
    const std::string run = printable_text(text);
    // The band selects the size on cairo's context too: a size it cannot use
    // leaves the context failed, and finish() reports it.
    const Band band = text_band(y, size, bold);
    cairo_->text->draw(cairo_->cr, run, size, bold, x_pt(x), y_pt(y));
    // Clears the current point that drawing text may leave, so that it does not become part of a
    // later path.
    cairo_new_path(cairo_->cr);
    note_drawn(band.bottom);
}

// Heights count up from the bottom edge, so the lowest is the minimum; the first thing drawn on a
// page sets it.
void PdfPageBuilder::note_drawn(float bottom) { lowest_drawn_ = std::min(lowest_drawn_.value_or(bottom), bottom); }

float PdfPageBuilder::text_width(std::string_view text, float size, bool bold) {
    return static_cast<float>(cairo_->text->width(printable_text(text), size, bold) / pt_per_mm);
}

// Uses the font's ascent and descent, not the text's own shape, so texts of one size and weight on
// one line share a band. It also changes the font selected on the context.
Band PdfPageBuilder::text_band(float y, float size, bool bold) {
    select_font(size, bold);
    cairo_font_extents_t extents{};
    cairo_font_extents(cairo_->cr, &extents);
    return Band{y - static_cast<float>(extents.descent / pt_per_mm),
                y + static_cast<float>(extents.ascent / pt_per_mm)};
}

void PdfPageBuilder::set_accent_fill() {
    // Cairo takes parts from 0 to 1: a red of 0x25 is 37 / 255, about 0.145.
    cairo_set_source_rgb(cairo_->cr, accent_.red / 255.0, accent_.green / 255.0, accent_.blue / 255.0);
}

void PdfPageBuilder::set_black_fill() { cairo_set_source_rgb(cairo_->cr, 0, 0, 0); }

void PdfPageBuilder::write_colored_text(std::string_view text, float size, float x, float y, bool bold) {
    if (accent_on_) set_accent_fill();
    write_text(text, size, x, y, bold);
    if (accent_on_) set_black_fill();
}

void PdfPageBuilder::write_accent_text(std::string_view text, float size, float x) {
    write_colored_text(text, size, x, y_, true);
}

void PdfPageBuilder::draw_rule() {
    cairo_t* cr = cairo_->cr;
    if (accent_on_) set_accent_fill();
    cairo_move_to(cr, x_pt(20), y_pt(y_));
    cairo_line_to(cr, x_pt(190), y_pt(y_));
    cairo_stroke(cr);
    if (accent_on_) set_black_fill();
    // The stroke lies half above and half below y_, so its lower edge is 0.5 pt, about 0.18 mm,
    // further down.
    note_drawn(y_ - static_cast<float>(rule_width_pt / 2 / pt_per_mm));
}

void PdfPageBuilder::place_logo(std::span<const std::uint8_t> bytes) {
    const LogoImage logo = logo_image(bytes);
    if (logo.surface == nullptr) return;
    const double surface_width = cairo_image_surface_get_width(logo.surface);
    const double surface_height = cairo_image_surface_get_height(logo.surface);
    if (logo.size.width > 0 && logo.size.height > 0) {
        // 45 mm wide, the height after the image's own proportions, unless that
        // is taller than the room above the title.
        const double ratio = static_cast<double>(logo.size.height) / logo.size.width;
        // An image of 400 x 200 has ratio 0.5 and becomes 45 mm by 22.5 mm. One of 400 x 400 would
        // be 45 mm high, is held to 29 mm, and its width follows to 29 mm.
        const double height_pt = std::min(logo_width_pt * ratio, logo_height_limit_pt);
        const double width_pt = height_pt / ratio;
        cairo_t* cr = cairo_->cr;
        // Save and restore keep the shift, the scale and the image source from reaching later
        // drawing; the fill is black again afterwards.
        cairo_save(cr);
        cairo_translate(cr, logo_left_pt, page_height_pt - logo_top_pt);
        // Scaled from the surface's size and not the image's: a JPEG's single pixel is stretched
        // over the whole logo area.
        cairo_scale(cr, width_pt / surface_width, height_pt / surface_height);
        cairo_set_source_surface(cr, logo.surface, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_rectangle(cr, 0, 0, surface_width, surface_height);
        cairo_fill(cr);
        cairo_restore(cr);
        logo_band_ = Band{static_cast<float>((logo_top_pt - height_pt) / pt_per_mm),
                          static_cast<float>(logo_top_pt / pt_per_mm)};
    }
    // Gives up this function's own reference; cairo holds its own for as long as the page needs
    // the image.
    cairo_surface_destroy(logo.surface);
}

// Resets the cursor and the lowest mark together, since both describe the page being drawn.
void PdfPageBuilder::new_page() {
    cairo_show_page(cairo_->cr);
    ++finished_pages_;
    y_ = page_top_mm;
    lowest_drawn_.reset();
}

// The step is positive downwards. The break comes after the move, so the next text already starts
// at the top of the new page.
void PdfPageBuilder::advance(float k) {
    y_ -= k * line_factor_;
    page_break_if_below();
}

void PdfPageBuilder::page_break_if_below() {
    if (y_ < page_bottom_mm) new_page();
}

// Leaves the cursor alone when there is room. Here k is not scaled by line_factor_, so under the
// compact layout it asks for more room than advance(k) uses.
void PdfPageBuilder::break_if_no_room(float k) {
    if (y_ - k < page_bottom_mm) new_page();
}

void PdfPageBuilder::break_if_drawn_below(float y) {
    // On a page with nothing drawn there is no lowest mark and so no break, which avoids leaving
    // an empty page behind.
    if (lowest_drawn_ && *lowest_drawn_ < y) new_page();
}

// With the prefix "€", 1234.5 becomes "€ 1.234,50".
std::string PdfPageBuilder::money_text(const Decimal& amount) const { return prefix_ + " " + format_money(amount); }

// Uses up the builder: the context and surface are gone afterwards, so nothing more can be drawn.
std::expected<std::string, std::string> PdfPageBuilder::finish() && {
    cairo_show_page(cairo_->cr);
    // A context that failed once (a text it refused, no memory) draws nothing
    // more: what it gives would be a cut document.
    const cairo_status_t drawn = cairo_status(cairo_->cr);
    cairo_destroy(cairo_->cr);
    cairo_->cr = nullptr;
    // Finishing writes the rest of the file through append_bytes, so out_ is complete only after
    // this call, and a write error shows only in the status read next.
    cairo_surface_finish(cairo_->surface);
    const cairo_status_t written = cairo_surface_status(cairo_->surface);
    cairo_surface_destroy(cairo_->surface);
    cairo_->surface = nullptr;
    // The drawing error is reported first, since it came before the closing of the file.
    if (drawn != CAIRO_STATUS_SUCCESS) return std::unexpected(std::string(cairo_status_to_string(drawn)));
    if (written != CAIRO_STATUS_SUCCESS) return std::unexpected(std::string(cairo_status_to_string(written)));
    return std::move(out_);
}

}  // namespace quorvane::documents
