#pragma once
// Reading one element of a written XML file, for checks of its texts.
#include <string>

namespace quorvane::testing {

// The content of the first <tag ...>...</tag> of the text.
inline std::string element_text(const std::string& xml, const std::string& tag) {
    const auto open = xml.find("<" + tag);
    if (open == std::string::npos) return "(no " + tag + ")";
    const auto start = xml.find('>', open) + 1;
    return xml.substr(start, xml.find("</" + tag + ">", start) - start);
}

}  // namespace quorvane::testing
