#pragma once
// Runs the poppler tools and qpdf on a PDF held in memory (tests only).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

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

    // The words of every page with their boxes, as pdftotext -bbox gives them.
    struct Word {
        int page = 0;
        double x_min = 0, y_min = 0, x_max = 0, y_max = 0;  // points, y from the top
        std::string text;
    };
    std::vector<Word> words() const {
        const std::string out = run_tool("pdftotext -bbox " + quoted() + " -").out;
        static const std::regex page_or_word(
            R"re(<page width="([0-9.]+)" height="([0-9.]+)">|<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
        std::vector<Word> words;
        int page = 0;
        for (std::sregex_iterator it(out.begin(), out.end(), page_or_word), end; it != end; ++it) {
            const auto& m = *it;
            if (m[1].matched) {
                ++page;
                continue;
            }
            words.push_back({page, std::stod(m[3]), std::stod(m[4]), std::stod(m[5]), std::stod(m[6]), m[7]});
        }
        return words;
    }
    // What is wrong with the placing of the words: two words whose boxes
    // overlap by more than a point either way, and words that leave the A4 page.
    // Empty when every word stands clear. (A box holds the font's room for
    // accents and descenders: those of the lines that the compact layout sets
    // close together overlap by 0.7 pt without their letters meeting.)
    std::vector<std::string> placing_faults() const {
        constexpr double width = 595.2756, height = 841.8898, slack = 1.0;
        const auto all = words();
        std::vector<std::string> faults;
        const auto name = [](const Word& w) {
            return "'" + w.text + "' (page " + std::to_string(w.page) + ", x " + std::to_string(w.x_min) + "-" +
                   std::to_string(w.x_max) + ", y " + std::to_string(w.y_min) + "-" + std::to_string(w.y_max) + ")";
        };
        for (std::size_t i = 0; i < all.size(); ++i) {
            const Word& a = all[i];
            if (a.x_min < 0 || a.y_min < 0 || a.x_max > width || a.y_max > height)
                faults.push_back("off the page: " + name(a));
            for (std::size_t j = i + 1; j < all.size(); ++j) {
                const Word& b = all[j];
                const double x = std::min(a.x_max, b.x_max) - std::max(a.x_min, b.x_min);
                const double y = std::min(a.y_max, b.y_max) - std::max(a.y_min, b.y_min);
                if (a.page == b.page && x > slack && y > slack) faults.push_back("overlap: " + name(a) + " and " + name(b));
            }
        }
        return faults;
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
