#pragma once
// UTF-8 checks shared by the JSON reader, the query reader and the JSON writer.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::records {

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or 0
// when it does not start with one (`bytes` must not be empty).
std::size_t utf8_sequence_length(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Appends `bytes` to `out` with each maximal ill-formed subsequence replaced by
// U+FFFD, the usual lossy conversion.
void append_utf8_lossy(std::string& out, std::string_view bytes);
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 encoding of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace quorvane::records
