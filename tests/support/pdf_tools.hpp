#pragma once
// Runs the poppler tools and qpdf on a PDF held in memory (tests only).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace quorvane::testing {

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
    // Text of all pages in the order it is drawn, every glyph kept (the layout
    // above drops marks that poppler finds drawn over one another).
    std::string raw_text() const { return run_tool("pdftotext -raw " + quoted() + " -").out; }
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
            words.push_back(
                {page, std::stod(m[3]), std::stod(m[4]), std::stod(m[5]), std::stod(m[6]), unescaped(m[7])});
        }
        return words;
    }
    // The words that stand on one baseline of a page, left to right.
    struct Line {
        int page = 0;
        double baseline = 0;  // points from the top
        std::vector<Word> words;
        std::string text() const {
            std::string out;
            for (const auto& w : words) out += (out.empty() ? "" : " ") + w.text;
            return out;
        }
    };
    // A box reaches from the font's ascent above the baseline to its descent below
    // it (DejaVu: 0.928 and 0.236 of the size), so words of different sizes on one
    // baseline share a line.
    static double baseline_of(const Word& w) { return w.y_max - (w.y_max - w.y_min) * 0.236 / 1.164; }
    std::vector<Line> lines() const {
        std::vector<Line> lines;
        for (const auto& w : words()) {
            const auto at = std::find_if(lines.begin(), lines.end(), [&](const Line& l) {
                return l.page == w.page && std::abs(l.baseline - baseline_of(w)) < 0.5;
            });
            if (at == lines.end())
                lines.push_back({w.page, baseline_of(w), {w}});
            else
                at->words.push_back(w);
        }
        for (auto& l : lines)
            std::sort(l.words.begin(), l.words.end(), [](const Word& a, const Word& b) { return a.x_min < b.x_min; });
        return lines;
    }
    // The lines of a page whose baselines lie less than `mm` millimetres above
    // the page's bottom edge (a footer), from the top down.
    std::vector<Line> lines_below(int page, double mm) const {
        constexpr double height = 841.8898, pt_per_mm = 2.834646;
        std::vector<Line> below;
        for (auto& l : lines())
            if (l.page == page && l.baseline > height - mm * pt_per_mm) below.push_back(std::move(l));
        std::sort(below.begin(), below.end(), [](const Line& a, const Line& b) { return a.baseline < b.baseline; });
        return below;
    }
    // The words of the lines, one blank between every two.
    static std::string joined(const std::vector<Line>& lines) {
        std::string out;
        for (const auto& l : lines) out += (out.empty() ? "" : " ") + l.text();
        return out;
    }
    // Words of one line whose boxes meet at all (no slack), and words that end
    // right of `right_end` points.
    std::vector<std::string> line_faults(double right_end) const {
        std::vector<std::string> faults;
        for (const auto& l : lines()) {
            for (std::size_t i = 0; i < l.words.size(); ++i) {
                if (l.words[i].x_max > right_end + 0.01)
                    faults.push_back("'" + l.words[i].text + "' ends at " + std::to_string(l.words[i].x_max) +
                                     " pt in '" + l.text() + "'");
                if (i > 0 && l.words[i].x_min < l.words[i - 1].x_max)
                    faults.push_back("'" + l.words[i - 1].text + "' meets '" + l.words[i].text + "' in '" + l.text() +
                                     "'");
            }
        }
        return faults;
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
    // pdftotext -bbox writes its words as XHTML text.
    static std::string unescaped(std::string text) {
        static const std::pair<std::string_view, std::string_view> entities[] = {
            {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
        for (const auto& [entity, plain] : entities)
            for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + plain.size()))
                text.replace(at, entity.size(), plain);
        return text;
    }

    std::filesystem::path dir_;
    std::filesystem::path path_;
};

inline int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace quorvane::testing
