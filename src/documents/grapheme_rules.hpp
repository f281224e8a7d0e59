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

// The byte length of the longest beginning of the text that is at most `bytes`
// long and ends where a character begins (the whole text when it is no longer;
// 0 when its first character is longer). Only that beginning and the code point
// after it are segmented: where a character begins depends on what stands
// before that place and at it, never on what follows.
std::size_t whole_characters_within(std::string_view text, std::size_t bytes);

}  // namespace quorvane::documents
