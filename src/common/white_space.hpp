#pragma once
// Unicode white space (the White_Space property) around texts: the trim that
// names, search texts, prices and CSV cells go through before they are tested.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/temporary_string.hpp"

namespace quorvane {

// `text` without the White_Space characters at both ends. Only well-formed
// UTF-8 sequences of those characters are removed; U+FEFF is not white space.
std::string_view trim_white_space(std::string_view text);
template <TemporaryString S>
std::string trim_white_space(S&& text) { return std::string(trim_white_space(std::string_view(text))); }

// The length in bytes of the White_Space character at the start of `text`, 0
// when it starts with none.
std::size_t white_space_length(std::string_view text);

// True when nothing is left of `text` after trim_white_space.
bool is_blank(std::string_view text);

}  // namespace quorvane
