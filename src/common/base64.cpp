/*
 * Encodes bytes as base64 three at a time, and decodes unpadded text through a small bit buffer.
 * Both directions share one alphabet string, in which a character's position is its six-bit value.
 * The decoder refuses "=", so padded output reads back only when the byte count is a multiple of
 * three.
 */
#include "common/base64.hpp"

#include <algorithm>

namespace quorvane {
namespace {

constexpr std::string_view base64_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(char c) {
    const auto at = base64_alphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

std::string base64_encode(std::string_view bytes, Base64Padding padding) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        // Missing bytes count as zero, so the group is always 24 bits wide: "k:" becomes 0x6B3A00,
        // whose first three sextets 26, 51 and 40 give "azo".
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // n bytes fill n + 1 characters; the rest of the four is padding.
        for (std::size_t k = 0; k <= n; ++k) out += base64_alphabet[(group >> (18 - 6 * k)) & 0x3f];
        if (padding == Base64Padding::with) out.append(3 - n, '=');
    }
    return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Padding padding) {
    return base64_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), padding);
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // One character left over holds six bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t bits_in = 0;
    int held = 0;
    for (const char c : text) {
        const int value = base64_value(c);
        if (value < 0) return std::nullopt;
        // Old bits fall off the top of the unsigned value; at most the lowest 12 are still needed.
        bits_in = (bits_in << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<std::uint8_t>((bits_in >> held) & 0xFF));
        }
    }
    // After two characters 4 bits are left, after three 2. "QQ" leaves 0000 and decodes to "A";
    // "QR" leaves 0001 and is refused.
    if ((bits_in & ((1u << held) - 1)) != 0) return std::nullopt;
    return out;
}

}  // namespace quorvane
