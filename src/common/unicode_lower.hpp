#pragma once
// Unicode lower-casing of UTF-8 text: the catalogue's match keys and the bank's
// matching texts are compared in this form.
#include <string>
#include <string_view>

namespace quorvane {

// The full Unicode lower-case mapping of the locale-independent rules: every
// code point's lower-case form, U+0130 (İ) becoming "i" and U+0307, and capital
// sigma becoming final sigma (ς) at the end of a word. Bytes that are not
// well-formed UTF-8 are copied unchanged.
std::string unicode_lower(std::string_view text);

}  // namespace quorvane
