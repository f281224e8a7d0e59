// What a company logo costs a built-in PDF: renders the same one-line invoice
// without a logo and with the image file given, and prints the time of one
// rendering and how much the process's peak memory grew while it ran.
//
//   logo_probe none              the yardstick
//   logo_probe logo.png          the same invoice with that logo
//   logo_probe --jpeg out.jpg 8000 8000   writes a grey JPEG of that size
//
// Each measurement runs in a fresh process (bench/logo_probe.py starts them), so
// that the peak (VmHWM, reset before the rendering) is the rendering's own.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "documents/invoice_pdf.hpp"

namespace {

using namespace quorvane;

long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

documents::InvoicePdfInput invoice() {
    documents::InvoicePdfInput in;
    in.number = "2025-0001";
    in.issue_date = "2025-03-01";
    in.due_date = "2025-03-31";
    in.currency = "EUR";
    in.company_name = "Mijn bedrijf";
    in.company_lines = {"Kerkstraat 12", "1234 AB Utrecht"};
    in.recipient_name = "Jansen";
    documents::PdfLine line;
    line.description = "Consultancy";
    line.quantity = "10";
    line.vat_label = "21%";
    line.unit_price = Decimal::parse("100.00").value();
    line.amount = Decimal::parse("1000.00").value();
    in.lines = {line};
    in.net = line.amount;
    in.vat = Decimal::parse("210.00").value();
    in.gross = Decimal::parse("1210.00").value();
    return in;
}

std::size_t pdf_size(const auto& pdf) {
    if constexpr (std::is_same_v<std::decay_t<decltype(pdf)>, std::string>)
        return pdf.size();
    else
        return pdf ? pdf->size() : 0;
}

int write_jpeg(const char* path, int width, int height) {
    FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return 1;
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3, 128);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--jpeg") return write_jpeg(argv[2], std::stoi(argv[3]), std::stoi(argv[4]));
    if (argc != 2) {
        std::fprintf(stderr, "usage: logo_probe none|IMAGE | --jpeg OUT WIDTH HEIGHT\n");
        return 2;
    }
    documents::PdfAppearance look;
    // A warm-up without a logo loads the fonts, which every rendering shares.
    (void)pdf_size(documents::render_invoice_pdf(invoice(), look));
    if (std::string(argv[1]) != "none") {
        std::ifstream in(argv[1], std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        look.logo = documents::PdfLogo{"", std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
    }
    const long rss_before = status_kib("VmRSS:");
    reset_peak();
    const auto start = std::chrono::steady_clock::now();
    const std::size_t size = pdf_size(documents::render_invoice_pdf(invoice(), look));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const long grew = status_kib("VmHWM:") - rss_before;
    std::printf("{\"ms\": %.1f, \"peak_growth_mib\": %.1f, \"pdf_bytes\": %zu}\n", ms, grew / 1024.0, size);
    return 0;
}
