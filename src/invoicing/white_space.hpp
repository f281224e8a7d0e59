#pragma once
// Unicode white space at the ends of texts that people type (amounts, filters).
#include <string_view>

namespace quorvane::invoicing {

// `text` without the Unicode White_Space characters at both ends.
std::string_view trim_white_space(std::string_view text);

// Nothing but white space (or nothing at all).
bool is_blank(std::string_view text);

}  // namespace quorvane::invoicing
