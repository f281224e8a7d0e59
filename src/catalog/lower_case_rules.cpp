#include "catalog/lower_case_rules.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "catalog/lower_case_table_rules.hpp"
#include "records/utf8.hpp"

namespace quorvane::catalog {
namespace {

using namespace unicode_data;

constexpr char32_t capital_sigma = 0x03A3;
constexpr char32_t final_sigma = 0x03C2;
constexpr char32_t capital_i_with_dot = 0x0130;

// One piece of the input: a decoded code point, or a byte that starts no
// well-formed sequence (copied as it is).
struct Piece {
    char32_t code_point;
    std::string_view bytes;
    bool decoded;
};

// The code point of one well-formed UTF-8 sequence.
char32_t code_point_of(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (bytes.size() == 1) return lead;
    char32_t cp = lead & (0x7F >> bytes.size());
    for (std::size_t i = 1; i < bytes.size(); ++i) cp = cp << 6 | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    return cp;
}

std::vector<Piece> decode(std::string_view text) {
    std::vector<Piece> pieces;
    while (!text.empty()) {
        const std::size_t len = records::utf8_sequence_length(text);
        const auto bytes = text.substr(0, len ? len : 1);
        pieces.push_back(Piece{len ? code_point_of(bytes) : 0, bytes, len != 0});
        text.remove_prefix(bytes.size());
    }
    return pieces;
}

template <typename Range>
const Range* range_of(std::span<const Range> ranges, char32_t cp) {
    auto after = std::ranges::upper_bound(ranges, cp, {}, &Range::first);
    if (after == ranges.begin()) return nullptr;
    const Range& range = *(after - 1);
    return cp <= range.last ? &range : nullptr;
}

bool in_ranges(std::span<const CodePointRange> ranges, char32_t cp) { return range_of(ranges, cp) != nullptr; }

char32_t simple_lower(char32_t cp) {
    const LowerRange* range = range_of(std::span<const LowerRange>(lower_ranges), cp);
    if (!range || (cp - range->first) % range->stride != 0) return cp;
    return static_cast<char32_t>(static_cast<std::int64_t>(cp) + range->delta);
}

// After skipping case-ignorable code points, the next one is cased.
template <typename It>
bool cased_after_ignorable(It first, It last) {
    auto found = std::find_if(
        first, last, [](const Piece& p) { return !p.decoded || !in_ranges(case_ignorable_ranges, p.code_point); });
    return found != last && found->decoded && in_ranges(cased_ranges, found->code_point);
}

// Capital sigma at `index` ends a word: a cased letter before it and none after
// it, case-ignorable code points skipped on both sides.
bool ends_word(const std::vector<Piece>& pieces, std::size_t index) {
    const auto at = pieces.begin() + static_cast<std::ptrdiff_t>(index);
    return cased_after_ignorable(std::make_reverse_iterator(at), pieces.rend()) &&
           !cased_after_ignorable(at + 1, pieces.end());
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    const auto pieces = decode(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        if (!piece.decoded) {
            out += piece.bytes;
        } else if (piece.code_point == capital_i_with_dot) {
            out += "i\xCC\x87";
        } else if (piece.code_point == capital_sigma && ends_word(pieces, i)) {
            records::append_utf8(out, final_sigma);
        } else {
            records::append_utf8(out, simple_lower(piece.code_point));
        }
    }
    return out;
}

}  // namespace quorvane::catalog
