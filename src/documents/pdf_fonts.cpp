/*
 * Embeds two font files through the assembler, opens them in place with FreeType and wraps them as
 * cairo faces. The first call of pdf_fonts runs load_fonts, which tries memory_face for each
 * weight and puts a cairo toy face wherever that gives null, so callers get two non-null pointers.
 */
#include "documents/pdf_fonts.hpp"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>

// The font files, built into the read-only data of the program.
#define QV_INCBIN(symbol, path)               \
    __asm__(                                  \
        ".section .rodata\n"                  \
        ".balign 16\n"                        \
        ".global " #symbol                    \
        "_start\n"                            \
        ".hidden " #symbol "_start\n" #symbol \
        "_start:\n"                           \
        ".incbin \"" path                     \
        "\"\n"                                \
        ".global " #symbol                    \
        "_end\n"                              \
        ".hidden " #symbol "_end\n" #symbol   \
        "_end:\n"                             \
        ".previous\n")

QV_INCBIN(qv_dejavu_sans, QV_DEJAVU_SANS_PATH);
QV_INCBIN(qv_dejavu_sans_bold, QV_DEJAVU_SANS_BOLD_PATH);

// C linkage keeps these names unmangled, so they match the assembler's labels; end minus start is
// the file's length in bytes.
extern "C" const unsigned char qv_dejavu_sans_start[];
extern "C" const unsigned char qv_dejavu_sans_end[];
extern "C" const unsigned char qv_dejavu_sans_bold_start[];
extern "C" const unsigned char qv_dejavu_sans_bold_end[];

namespace quorvane::documents {
namespace {

// FreeType reads the bytes where they lie without copying them, so they must outlive the face, as
// read-only program data does.
cairo_font_face_t* memory_face(FT_Library library, const unsigned char* start, const unsigned char* end) {
    if (library == nullptr) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, start, static_cast<FT_Long>(end - start), 0, &face) != 0) return nullptr;
    cairo_font_face_t* cairo_face = cairo_ft_font_face_create_for_ft_face(face, 0);
    if (cairo_font_face_status(cairo_face) != CAIRO_STATUS_SUCCESS) {
        // The cairo face refers to the FreeType face, so it is released first.
        cairo_font_face_destroy(cairo_face);
        FT_Done_Face(face);
        return nullptr;
    }
    return cairo_face;
}

PdfFonts load_fonts() {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
    PdfFonts fonts{};
    fonts.regular = memory_face(library, qv_dejavu_sans_start, qv_dejavu_sans_end);
    fonts.bold = memory_face(library, qv_dejavu_sans_bold_start, qv_dejavu_sans_bold_end);
    // Taken before the fallbacks fill the null pointers, or it would always be true: when only
    // bold fails, regular stays DejaVu and embedded is false.
    fonts.embedded = fonts.regular != nullptr && fonts.bold != nullptr;
    if (fonts.regular == nullptr)
        fonts.regular = cairo_toy_font_face_create("Helvetica", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    if (fonts.bold == nullptr)
        fonts.bold = cairo_toy_font_face_create("Helvetica", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    return fonts;
}

}  // namespace

const PdfFonts& pdf_fonts() {
    static const PdfFonts fonts = load_fonts();
    return fonts;
}

}  // namespace quorvane::documents
