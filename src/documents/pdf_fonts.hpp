#pragma once
// DejaVu Sans and DejaVu Sans Bold, compiled into the program from
// fonts-dejavu-core and parsed once per process: the font extents that give a
// line of text its band (PdfPageBuilder::text_band). The texts themselves are
// drawn by PdfTextLayout, which finds the same two files through fontconfig.
#include <cairo.h>

namespace quorvane::documents {

struct PdfFonts {
    cairo_font_face_t* regular;  // DejaVu Sans, else a cairo "Helvetica" face
    cairo_font_face_t* bold;     // DejaVu Sans Bold, else a cairo "Helvetica" bold face
    bool embedded;               // both DejaVu faces loaded
};

// Thread-safe; the faces live until the process ends. Cairo serialises its own
// use of the FreeType faces, so one face serves many documents at once.
const PdfFonts& pdf_fonts();

}  // namespace quorvane::documents
