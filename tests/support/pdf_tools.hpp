#pragma once
// Runs the poppler tools and qpdf on a PDF held in memory (tests only).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.hpp"

namespace quorvane::testing {

struct ToolRun {
    int status = -1;
    std::string out;
};

inline ToolRun run_tool(const std::string& command) {
    ToolRun run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) run.out.append(buf, n);
    run.status = ::pclose(pipe);
    return run;
}

// The PDF written to a file of a fresh directory, and the tools run on it.
class PdfFile {
public:
    explicit PdfFile(const std::string& bytes) : dir_(make_temp_dir()), path_(dir_ / "doc.pdf") {
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~PdfFile() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    PdfFile(const PdfFile&) = delete;
    PdfFile& operator=(const PdfFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string quoted() const { return "'" + path_.string() + "'"; }
    // Text of all pages in reading layout.
    std::string text() const { return run_tool("pdftotext -layout " + quoted() + " -").out; }
    // Text of one page (1-based).
    std::string page_text(int page) const {
        return run_tool("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                        quoted() + " -")
            .out;
    }
    std::string info() const { return run_tool("pdfinfo " + quoted()).out; }
    std::string fonts() const { return run_tool("pdffonts " + quoted()).out; }
    std::string images() const { return run_tool("pdfimages -list " + quoted()).out; }
    ToolRun check() const { return run_tool("qpdf --check " + quoted()); }
    // The page contents with the streams uncompressed.
    std::string uncompressed() const {
        const auto out = dir_ / "qdf.pdf";
        run_tool("qpdf --qdf --object-streams=disable " + quoted() + " '" + out.string() + "'");
        std::ifstream in(out, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    int pages() const {
        const std::string i = info();
        const auto at = i.find("Pages:");
        return at == std::string::npos ? -1 : std::stoi(i.substr(at + 6));
    }

private:
    std::filesystem::path dir_;
    std::filesystem::path path_;
};

inline int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace quorvane::testing
