/*
 * Lowers A-Z in a copy of a text, and compares two texts under that same mapping without building
 * lowered copies.
 */
#include "common/ascii_case.hpp"

#include <algorithm>

namespace quorvane {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Sizes go first: this std::equal reads as many bytes from `b` as `a` has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace quorvane
