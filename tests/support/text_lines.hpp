#pragma once
// Picking one line out of a multi-line text (a captured log, pdftotext's output).
#include <sstream>
#include <string>

namespace quorvane::testing {

// The first line of `text` that holds `part`, without its line end; "" when none does.
inline std::string line_with(const std::string& text, const std::string& part) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(part) != std::string::npos) return line;
    return "";
}

}  // namespace quorvane::testing
