#include "documents/pdf_builder.hpp"

#include <cairo-pdf.h>
#include <cairo.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "common/utf8.hpp"
#include "documents/money_rules.hpp"
#include "documents/pdf_fonts.hpp"

namespace quorvane::documents {
namespace {

constexpr double pt_per_mm = 2.834646;
constexpr double page_width_pt = 595.2756;
constexpr double page_height_pt = 841.8898;
constexpr double logo_left_pt = 425.197;
constexpr double logo_top_pt = 813.5434;
constexpr double logo_width_pt = 127.559;

double x_pt(float x_mm) { return x_mm * pt_per_mm; }
// Cairo's y runs down from the top edge.
double y_pt(float y_mm) { return page_height_pt - y_mm * pt_per_mm; }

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
    if (reader->bytes.size() - reader->pos < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes.data() + reader->pos, length);
    reader->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_surface_t* decode_png(std::span<const std::uint8_t> bytes) {
    ByteReader reader{bytes};
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(read_bytes, &reader);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return nullptr;
    }
    return image;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpeg_fail(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(error->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

// Decoded into pixels (cairo needs them for its own fallbacks) and marked with
// the original bytes, which the PDF embeds unchanged.
cairo_surface_t* decode_jpeg(std::span<const std::uint8_t> bytes) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_fail;
    error.manager.emit_message = jpeg_quiet;
    cairo_surface_t* volatile image = nullptr;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        if (image != nullptr) cairo_surface_destroy(image);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    if (width <= 0 || height <= 0 || info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    unsigned char* pixels = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        const auto line = info.output_scanline;
        jpeg_read_scanlines(&info, rows, 1);
        auto* out = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(line) * stride);
        for (int x = 0; x < width; ++x)
            out[x] = 0xFF000000U | (std::uint32_t{row[3 * x]} << 16) | (std::uint32_t{row[3 * x + 1]} << 8) |
                     std::uint32_t{row[3 * x + 2]};
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    cairo_surface_mark_dirty(image);
    auto* copy = new std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    cairo_surface_set_mime_data(
        image, CAIRO_MIME_TYPE_JPEG, copy->data(), copy->size(),
        [](void* data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, copy);
    return image;
}

cairo_surface_t* decode_image(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t png_magic[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), png_magic, 8) == 0) return decode_png(bytes);
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return decode_jpeg(bytes);
    return nullptr;
}

}  // namespace

struct PdfPageBuilder::Cairo {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    const PdfFonts* fonts = nullptr;
    ~Cairo() {
        if (cr != nullptr) cairo_destroy(cr);
        if (surface != nullptr) cairo_surface_destroy(surface);
    }
};

void preload_pdf_fonts() { (void)pdf_fonts(); }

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
    cairo_set_source_rgb(cairo_->cr, 0, 0, 0);
    cairo_set_line_width(cairo_->cr, 1.0);
}

// The surface writes into out_ when it closes: it goes first.
PdfPageBuilder::~PdfPageBuilder() { cairo_.reset(); }

void PdfPageBuilder::write_text(std::string_view text, float size, float x, float y, bool bold) {
    std::string run;
    append_utf8_lossy(run, text);
    cairo_t* cr = cairo_->cr;
    cairo_set_font_face(cr, bold ? cairo_->fonts->bold : cairo_->fonts->regular);
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, x_pt(x), y_pt(y));
    cairo_show_text(cr, run.c_str());
    cairo_new_path(cr);
}

void PdfPageBuilder::set_accent_fill() {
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
}

void PdfPageBuilder::place_logo(std::span<const std::uint8_t> bytes) {
    cairo_surface_t* image = decode_image(bytes);
    if (image == nullptr) return;
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    if (width > 0 && height > 0) {
        cairo_t* cr = cairo_->cr;
        const double scale = logo_width_pt / width;
        cairo_save(cr);
        cairo_translate(cr, logo_left_pt, page_height_pt - logo_top_pt);
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_rectangle(cr, 0, 0, width, height);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    cairo_surface_destroy(image);
}

void PdfPageBuilder::new_page() {
    cairo_show_page(cairo_->cr);
    ++finished_pages_;
    y_ = page_top_mm;
}

void PdfPageBuilder::advance(float k) {
    y_ -= k * line_factor_;
    page_break_if_below();
}

void PdfPageBuilder::page_break_if_below() {
    if (y_ < page_bottom_mm) new_page();
}

void PdfPageBuilder::break_if_no_room(float k) {
    if (y_ - k < page_bottom_mm) new_page();
}

std::string PdfPageBuilder::money_text(const Decimal& amount) const { return prefix_ + " " + format_money(amount); }

std::string PdfPageBuilder::finish() && {
    cairo_show_page(cairo_->cr);
    cairo_destroy(cairo_->cr);
    cairo_->cr = nullptr;
    cairo_surface_finish(cairo_->surface);
    cairo_surface_destroy(cairo_->surface);
    cairo_->surface = nullptr;
    return std::move(out_);
}

}  // namespace quorvane::documents
