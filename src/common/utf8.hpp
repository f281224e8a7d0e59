#pragma once
// The one UTF-8 decoder of the tree, and the checks, the lossy conversion and
// the encoder built on it. Well-formed means Unicode's table 3-7: no overlong
// forms, no surrogates, nothing above U+10FFFF.
//
//   for (std::string_view rest = text; !rest.empty();) {
//       const Utf8Sequence next = decode_utf8(rest);
//       if (next.valid) use(next.code_point); else report(rest.substr(0, next.length));
//       rest.remove_prefix(next.length);
//   }
//
// The JSON reader refuses strings that are not well-formed, the JSON and CSV
// writers (with_valid_utf8) and the query reader replace what is ill-formed by
// U+FFFD, unicode_lower copies it unchanged; they all read through decode_utf8.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

// One sequence at the start of a text.
struct Utf8Sequence {
    // The code point when `valid`; U+FFFD otherwise.
    char32_t code_point = 0xFFFD;
    // The bytes taken, at least 1. When not `valid`, the maximal ill-formed
    // subsequence: a lone byte, or a lead byte with the continuation bytes that
    // fit it before the sequence broke off. The lossy conversion replaces each
    // such part by one U+FFFD.
    std::size_t length = 1;
    bool valid = false;
};

// Decodes the sequence at the start of `bytes`, which must not be empty.
Utf8Sequence decode_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Appends `bytes` to `out` with each maximal ill-formed subsequence replaced by
// U+FFFD, the usual lossy conversion.
void append_utf8_lossy(std::string& out, std::string_view bytes);
std::string utf8_lossy(std::string_view bytes);

// Calls `write` with `bytes` when they are well-formed, else with their lossy
// conversion: how a writer whose output is UTF-8 (a JSON reply, a CSV file)
// takes a stored text, which need not be.
template <typename Write>
void with_valid_utf8(std::string_view bytes, Write&& write) {
    if (is_valid_utf8(bytes))
        write(bytes);
    else
        write(std::string_view(utf8_lossy(bytes)));
}

// Appends the UTF-8 encoding of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace quorvane
