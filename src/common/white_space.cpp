#include "common/white_space.hpp"

#include <array>
#include <cstddef>

namespace quorvane {
namespace {

// The White_Space characters in UTF-8.
constexpr std::array<std::string_view, 25> white_space = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// Every White_Space character starts with one of these bytes and ends with an
// ASCII one of them or a byte of 0x80 and above: texts without space at an end
// (prices, quantities) are told so without comparing all the characters.
bool ascii_space(unsigned char c) { return (c >= '\t' && c <= '\r') || c == ' '; }
bool may_start_space(unsigned char c) { return ascii_space(c) || c == 0xC2 || (c >= 0xE1 && c <= 0xE3); }
bool may_end_space(unsigned char c) { return ascii_space(c) || c >= 0x80; }

std::size_t trailing_space(std::string_view text) {
    if (text.empty() || !may_end_space(static_cast<unsigned char>(text.back()))) return 0;
    for (auto space : white_space)
        if (text.ends_with(space)) return space.size();
    return 0;
}

}  // namespace

std::size_t white_space_length(std::string_view text) {
    if (text.empty() || !may_start_space(static_cast<unsigned char>(text.front()))) return 0;
    for (auto space : white_space)
        if (text.starts_with(space)) return space.size();
    return 0;
}

std::string_view trim_white_space(std::string_view text) {
    while (auto n = white_space_length(text)) text.remove_prefix(n);
    while (auto n = trailing_space(text)) text.remove_suffix(n);
    return text;
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace quorvane
