#pragma once
// Picking lines out of a multi-line text (a captured log, pdftotext's output).
#include <sstream>
#include <string>
#include <vector>

namespace quorvane::testing {

// Every line of `text` that holds `part`, without its line end.
inline std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

// The first line of `text` that holds `part`, without its line end; "" when none does.
inline std::string line_with(const std::string& text, const std::string& part) {
    const auto found = lines_with(text, part);
    return found.empty() ? "" : found.front();
}

// The ERROR lines of a captured log.
inline std::vector<std::string> error_lines(const std::string& log) { return lines_with(log, " ERROR "); }

}  // namespace quorvane::testing
