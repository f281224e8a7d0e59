/*
 * Checks, repairs and encodes UTF-8. The strict check and the lossy conversion share one scanner,
 * which looks up the lead byte's length and second-byte range, then reports how many bytes it
 * covered and whether they are well formed. The strict side turns a bad scan into length 0, while
 * the lossy side uses the covered length to step past the bad bytes. The encoder stands apart and
 * relies on its caller for a valid code point.
 */
#include "records/utf8.hpp"

#include <utility>

namespace quorvane::records {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Plain char may be signed; 0xC3 would then be negative and pass the "< 0x80" tests as ASCII.
unsigned char byte_at(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The allowed range of the second byte after a lead byte (Unicode table 3-7);
// later bytes are plain continuation bytes.
struct LeadInfo {
    std::size_t length;  // 0: not a lead byte
    unsigned char second_min;
    unsigned char second_max;
};

LeadInfo lead_info(unsigned char lead) {
    if (lead < 0x80) return {1, 0, 0};
    // C0 and C1 could only start overlong forms of ASCII, so they fall through to length 0.
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    // Must stay ahead of the E1 to EF test, which matches ED too. The limit 9F keeps out the
    // surrogates U+D800 to U+DFFF.
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    return {0, 0, 0};
}

// The number of bytes at the start that form a well-formed sequence (returned
// as {length, true}) or the longest prefix of one ({length >= 1, false}).
std::pair<std::size_t, bool> scan_sequence(std::string_view bytes) {
    const LeadInfo info = lead_info(byte_at(bytes, 0));
    if (info.length == 0) return {1, false};
    if (info.length == 1) return {1, true};
    for (std::size_t i = 1; i < info.length; ++i) {
        // Input cut short: E2 82 at the end gives {2, false}, so the lossy conversion writes one
        // replacement for both bytes.
        if (i >= bytes.size()) return {i, false};
        const unsigned char b = byte_at(bytes, i);
        const bool fits = i == 1 ? (b >= info.second_min && b <= info.second_max) : is_continuation(b);
        // The byte that failed is not counted, so it is scanned again as a possible lead: E2 41
        // becomes one replacement followed by "A".
        if (!fits) return {i, false};
    }
    return {info.length, true};
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view bytes) {
    const auto [length, valid] = scan_sequence(bytes);
    return valid ? length : 0;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        if (byte_at(bytes, i) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(bytes.substr(i));
        if (length == 0) return false;
        i += length;
    }
    return true;
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto [length, valid] = scan_sequence(bytes.substr(i));
        if (valid)
            out.append(bytes.substr(i, length));
        else
            out.append(replacement);
        // A scan covers at least one byte even when it fails, so the loop always ends.
        i += length;
    }
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_utf8_lossy(out, bytes);
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace quorvane::records
