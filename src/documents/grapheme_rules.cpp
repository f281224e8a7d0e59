#include "documents/grapheme_rules.hpp"

#include <pango/pango.h>

#include <algorithm>
#include <iterator>
#include <limits>

#include "common/utf8.hpp"

namespace quorvane::documents {
namespace {

std::vector<std::size_t> code_point_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t pos = 0; pos < text.size(); pos += decode_utf8(text.substr(pos)).length) starts.push_back(pos);
    return starts;
}

}  // namespace

std::vector<std::size_t> grapheme_starts(std::string_view text) {
    const std::vector<std::size_t> starts = code_point_starts(text);
    if (starts.empty() || !is_valid_utf8(text) || text.size() > std::numeric_limits<int>::max() / 2) return starts;
    // One attribute per code point and one for the end of the text.
    std::vector<PangoLogAttr> attrs(starts.size() + 1);
    pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_from_string("nl"),
                        attrs.data(), static_cast<int>(attrs.size()));
    std::vector<std::size_t> clusters;
    for (std::size_t i = 0; i < starts.size(); ++i)
        if (i == 0 || attrs[i].is_cursor_position) clusters.push_back(starts[i]);
    return clusters;
}

std::size_t whole_characters_within(std::string_view text, std::size_t bytes) {
    if (bytes >= text.size()) return text.size();
    std::size_t at = bytes;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    const std::vector<std::size_t> starts = grapheme_starts(text.substr(0, at + decode_utf8(text.substr(at)).length));
    // The last character of that piece may go on past it: its start is the end.
    return *std::prev(std::upper_bound(starts.begin(), starts.end(), at));
}

}  // namespace quorvane::documents
