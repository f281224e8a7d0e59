#pragma once
// Base64 with the standard alphabet (A-Z a-z 0-9 + /), the one encoder of the
// tree: MIME bodies and encoded words, HTTP Basic credentials (both padded with
// "="), and the salts and hashes of PHC strings (unpadded).
//
//   base64_encode("k:");                                  // "azo="
//   base64_encode(salt, Base64Padding::without);          // "c2FsdA"
//   base64_decode("c2FsdA");                              // the bytes of "salt"
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

enum class Base64Padding {
    with,     // "=" up to a multiple of four characters
    without,  // the last group as short as its bytes allow
};

std::string base64_encode(std::string_view bytes, Base64Padding padding = Base64Padding::with);
std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Padding padding = Base64Padding::with);

// Strict decoding of the unpadded form: only alphabet characters (no "=", no
// line ends), a length that is not 1 more than a multiple of four, and the
// unused bits of the last character zero, so that every byte string has exactly
// one text. Anything else gives none.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace quorvane
