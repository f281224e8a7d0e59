/*
 * Lower-cases a UTF-8 text in two passes: the text is split into decoded code points and
 * ill-formed parts, then each piece is mapped and written to the output. The split comes first
 * because the form of a capital sigma depends on the pieces on both sides of it. The case tables
 * are searched by bisection, which relies on their being sorted by `first`.
 */
#include "common/unicode_lower.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "common/unicode_case_table.hpp"
#include "common/utf8.hpp"

namespace quorvane {
namespace {

using namespace unicode_data;

constexpr char32_t capital_sigma = 0x03A3;
constexpr char32_t final_sigma = 0x03C2;
constexpr char32_t capital_i_with_dot = 0x0130;

// One piece of the input: a decoded code point, or an ill-formed part (copied
// as it is).
struct Piece {
    // 0 when not `decoded`, the same as a real U+0000, so `decoded` has to be asked first.
    char32_t code_point;
    // A view into the text given to decode(), which must outlive the pieces.
    std::string_view bytes;
    bool decoded;
};

std::vector<Piece> decode(std::string_view text) {
    std::vector<Piece> pieces;
    while (!text.empty()) {
        const Utf8Sequence next = decode_utf8(text);
        pieces.push_back(Piece{next.valid ? next.code_point : 0, text.substr(0, next.length), next.valid});
        text.remove_prefix(next.length);
    }
    return pieces;
}

// upper_bound finds the first range that starts past `cp`, so only the one before it can hold
// `cp`, which may still lie in the gap after that range's `last`.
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
    // In a range from 0x100 with stride 2, 0x102 is mapped and 0x101, with remainder 1, is
    // returned as it is.
    if (!range || (cp - range->first) % range->stride != 0) return cp;
    return static_cast<char32_t>(static_cast<std::int64_t>(cp) + range->delta);
}

// After skipping case-ignorable code points, the next one is cased.
template <typename It>
bool cased_after_ignorable(It first, It last) {
    // An ill-formed part stops the search as well, and then counts as not cased.
    auto found = std::find_if(
        first, last, [](const Piece& p) { return !p.decoded || !in_ranges(case_ignorable_ranges, p.code_point); });
    return found != last && found->decoded && in_ranges(cased_ranges, found->code_point);
}

// Capital sigma at `index` ends a word: a cased letter before it and none after
// it, case-ignorable code points skipped on both sides.
bool ends_word(const std::vector<Piece>& pieces, std::size_t index) {
    const auto at = pieces.begin() + static_cast<std::ptrdiff_t>(index);
    // A reverse iterator made from `at` starts at the piece before it, so neither search looks at
    // the sigma itself.
    return cased_after_ignorable(std::make_reverse_iterator(at), pieces.rend()) &&
           !cased_after_ignorable(at + 1, pieces.end());
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    const auto pieces = decode(text);
    std::string out;
    // Only a starting size: U+0130 takes two bytes and becomes three.
    out.reserve(text.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        if (!piece.decoded) {
            out += piece.bytes;
        } else if (piece.code_point == capital_i_with_dot) {
            // Handled apart because one delta cannot give two code points.
            out += "i\xCC\x87";
        } else if (piece.code_point == capital_sigma && ends_word(pieces, i)) {
            append_utf8(out, final_sigma);
        } else {
            append_utf8(out, simple_lower(piece.code_point));
        }
    }
    return out;
}

}  // namespace quorvane
