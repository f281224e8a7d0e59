/*
 * Decodes, checks, repairs and encodes UTF-8. decode_utf8 takes one sequence from the start of a
 * view; the check and the lossy conversion walk a text by calling it and moving on by the length
 * it answers. That length is at least 1 for ill-formed bytes too, so the walks always end.
 */
#include "common/utf8.hpp"

namespace quorvane {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Plain char may be signed; without the cast a byte such as 0xC3 could compare as negative and
// miss its range.
unsigned char byte_at(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the sequence a lead byte starts and the allowed range of its
// second byte (Unicode table 3-7); later bytes are plain continuation bytes.
struct LeadInfo {
    std::size_t length;  // 0: not a lead byte
    unsigned char second_min;
    unsigned char second_max;
};

// The narrowed second bytes keep out overlong forms (after 0xE0 and 0xF0), surrogates (0xED) and
// values above U+10FFFF (0xF4). 0xED has to be tested before the range 0xE1 to 0xEF, which
// contains it.
LeadInfo lead_info(unsigned char lead) {
    if (lead < 0x80) return {1, 0, 0};
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    return {0, 0, 0};
}

// The payload bits of a lead byte of a sequence of `length` bytes.
char32_t lead_bits(unsigned char lead, std::size_t length) { return length == 1 ? lead : lead & (0x7F >> length); }

Utf8Sequence ill_formed(std::size_t length) { return {0xFFFD, length, false}; }

}  // namespace

Utf8Sequence decode_utf8(std::string_view bytes) {
    const unsigned char lead = byte_at(bytes, 0);
    const LeadInfo info = lead_info(lead);
    if (info.length == 0) return ill_formed(1);
    // For E2 82 AC the lead leaves 0x2, the second byte makes it 0x82 and the third 0x20AC.
    char32_t code_point = lead_bits(lead, info.length);
    for (std::size_t i = 1; i < info.length; ++i) {
        // The text ends inside the sequence: the `i` bytes that fitted are the ill-formed part.
        if (i >= bytes.size()) return ill_formed(i);
        const unsigned char b = byte_at(bytes, i);
        const bool fits = i == 1 ? (b >= info.second_min && b <= info.second_max) : is_continuation(b);
        // The byte that does not fit is not taken, since it may start a sequence of its own: E2 82
        // 41 gives length 2, and 0x41 is decoded next.
        if (!fits) return ill_formed(i);
        code_point = code_point << 6 | (b & 0x3F);
    }
    return {code_point, info.length, true};
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        // ASCII bytes are passed over here without a call to the decoder.
        if (byte_at(bytes, i) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Sequence next = decode_utf8(bytes.substr(i));
        if (!next.valid) return false;
        i += next.length;
    }
    return true;
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Sequence next = decode_utf8(bytes.substr(i));
        if (next.valid)
            out.append(bytes.substr(i, next.length));
        else
            out.append(replacement);
        i += next.length;
    }
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // The result can outgrow this: a lone ill-formed byte becomes the three bytes of U+FFFD.
    out.reserve(bytes.size());
    append_utf8_lossy(out, bytes);
    return out;
}

// `cp` is not checked, so the caller must pass a scalar value; a surrogate would come out as three
// bytes that decode_utf8 refuses.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // For 0x3C2 the upper bits are 0xF and the lower six 0x02, giving CF 82.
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

}  // namespace quorvane
