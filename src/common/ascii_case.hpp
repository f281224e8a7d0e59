#pragma once
// ASCII case: only A-Z change, every other byte (UTF-8 included) stays as it is,
// whatever the locale. For words of a protocol or a setting ("true", "http://",
// "Content-Type", "klassiek"); texts people write use unicode_lower.
//
//   ascii_lower("Kg");                                     // "kg"
//   equals_ignoring_ascii_case("Content-Type", "content-type");  // true
#include <string>
#include <string_view>

namespace quorvane {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace quorvane
