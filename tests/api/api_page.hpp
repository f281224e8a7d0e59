#pragma once
// docs/api.md as the tests that hold it to the server read it: the lines of its
// tables that match a pattern, the rows of one table, and its code blocks, with
// where they stand.
//
//   for (const auto& row : page_rows(std::regex(R"(^\| `(\w+)` \| (.+) \|$)"), "Enumerations"))
//       use(row.groups[0], backticked(row.groups[1]), row.line);
//   for (const auto& row : page_table("| header | value |", "Webhooks")) use(row.groups);  // the cells
//   for (const auto& block : page_code_blocks("json", "Webhooks")) parse(block.groups[0]);
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::api {

inline const std::string api_page = std::string(QUORVANE_SOURCE_DIR) + "/docs/api.md";

// One matching line: the pattern's groups, and the line's number in the page.
struct PageRow {
    std::vector<std::string> groups;
    int line = 0;
};

// The lines of the page with their numbers; with a `section`, only those under
// the heading "## <section>", up to the next "## " heading.
inline std::vector<std::pair<int, std::string>> page_lines(std::string_view section = {}) {
    std::ifstream in(api_page);
    std::vector<std::pair<int, std::string>> lines;
    bool inside = section.empty();
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!section.empty() && line.starts_with("## ")) inside = std::string_view(line).substr(3) == section;
        if (inside) lines.emplace_back(number, std::move(line));
    }
    return lines;
}

// The lines of the page that match `pattern` as a whole, within `section` as
// page_lines takes it.
inline std::vector<PageRow> page_rows(const std::regex& pattern, std::string_view section = {}) {
    std::vector<PageRow> rows;
    for (const auto& [number, line] : page_lines(section)) {
        std::smatch m;
        if (!std::regex_match(line, m, pattern)) continue;
        PageRow row{{}, number};
        for (std::size_t group = 1; group < m.size(); ++group) row.groups.push_back(m[group]);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The body rows of the table whose header row is `header` exactly, each as its
// cells without the blanks around them; none when there is no such table.
inline std::vector<PageRow> page_table(std::string_view header, std::string_view section = {}) {
    static const std::regex cell(R"(\|\s*([^|]*?)\s*(?=\|))");
    std::vector<PageRow> rows;
    bool inside = false;
    for (const auto& [number, line] : page_lines(section)) {
        if (!inside) {
            inside = line == header;
            continue;
        }
        if (!line.starts_with("|")) break;
        if (line.starts_with("|---")) continue;
        PageRow row{{}, number};
        for (std::sregex_iterator it(line.begin(), line.end(), cell), end; it != end; ++it)
            row.groups.push_back((*it)[1]);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The contents of the fenced code blocks "```<language>" in order, each as its
// one group (lines joined by line feeds, the last one ended too), with the
// number of its opening line.
inline std::vector<PageRow> page_code_blocks(std::string_view language, std::string_view section = {}) {
    const std::string opening = "```" + std::string(language);
    std::vector<PageRow> blocks;
    bool inside = false;
    for (const auto& [number, line] : page_lines(section)) {
        if (!inside && line == opening) {
            blocks.push_back({{""}, number});
            inside = true;
        } else if (inside && line == "```") {
            inside = false;
        } else if (inside) {
            blocks.back().groups[0] += line + "\n";
        }
    }
    return blocks;
}

// The texts between backticks in `cell`, in order: "`a`, `b`" gives a and b.
inline std::vector<std::string> backticked(const std::string& cell) {
    static const std::regex quoted("`([^`]*)`");
    std::vector<std::string> texts;
    for (std::sregex_iterator it(cell.begin(), cell.end(), quoted), end; it != end; ++it) texts.push_back((*it)[1]);
    return texts;
}

}  // namespace quorvane::api
