#pragma once
// docs/api.md as the tests that hold it to the server read it: the lines of its
// tables that match a pattern, with where they stand.
//
//   for (const auto& row : page_rows(std::regex(R"(^\| `(\w+)` \| (.+) \|$)"), "Enumerations"))
//       use(row.groups[0], backticked(row.groups[1]), row.line);
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::api {

inline const std::string api_page = std::string(QUORVANE_SOURCE_DIR) + "/docs/api.md";

// One matching line: the pattern's groups, and the line's number in the page.
struct PageRow {
    std::vector<std::string> groups;
    int line = 0;
};

// The lines of the page that match `pattern` as a whole; with a `section`, only
// those under the heading "## <section>", up to the next "## " heading.
inline std::vector<PageRow> page_rows(const std::regex& pattern, std::string_view section = {}) {
    std::ifstream in(api_page);
    std::vector<PageRow> rows;
    bool inside = section.empty();
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!section.empty() && line.starts_with("## ")) inside = std::string_view(line).substr(3) == section;
        std::smatch m;
        if (!inside || !std::regex_match(line, m, pattern)) continue;
        PageRow row{{}, number};
        for (std::size_t group = 1; group < m.size(); ++group) row.groups.push_back(m[group]);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The texts between backticks in `cell`, in order: "`a`, `b`" gives a and b.
inline std::vector<std::string> backticked(const std::string& cell) {
    static const std::regex quoted("`([^`]*)`");
    std::vector<std::string> texts;
    for (std::sregex_iterator it(cell.begin(), cell.end(), quoted), end; it != end; ++it) texts.push_back((*it)[1]);
    return texts;
}

}  // namespace quorvane::api
