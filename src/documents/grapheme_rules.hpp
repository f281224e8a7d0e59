#pragma once
// Where the user-perceived characters (grapheme clusters) of a text begin: a
// letter with its combining marks, a Hangul syllable of jamo, an emoji sequence
// joined by U+200D or a flag of two regional indicators is one character. Texts
// are cut only at these places, so no accent is parted from its letter.
//
//   grapheme_starts("e\u0301x");   // {0, 3}: "é" (e and U+0301), then "x"
#include <cstddef>
#include <string_view>
#include <vector>

namespace quorvane::documents {

// Byte offsets where the characters of the text begin, in order; empty for an
// empty text. Ill-formed UTF-8 is cut at every code unit sequence decode_utf8
// reads, as it cannot be segmented.
std::vector<std::size_t> grapheme_starts(std::string_view text);

}  // namespace quorvane::documents
