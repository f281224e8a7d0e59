/*
 * Draws random bytes from OpenSSL and converts bytes to and from hex. A failed draw ends the
 * process, so callers of random_bytes() never handle an error, whereas malformed hex is reported
 * as an empty optional.
 */
#include "common/random.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <openssl/err.h>
#include <openssl/rand.h>

namespace quorvane {
namespace {

[[noreturn]] void random_source_failed() {
    char reason[256] = "unknown error";
    // A zero code means OpenSSL queued no error, and the default text stays.
    if (const unsigned long code = ERR_get_error()) ERR_error_string_n(code, reason, sizeof reason);
    std::fprintf(stderr, "fatal: the secure random source failed (%s)\n", reason);
    std::abort();
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<std::uint8_t> random_bytes(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t done = 0; done < n;) {
        // RAND_bytes takes its count as an int, so larger requests are filled in pieces of at most
        // INT_MAX.
        const auto chunk = static_cast<int>(std::min<std::size_t>(n - done, INT_MAX));
        if (RAND_bytes(bytes.data() + done, chunk) != 1) random_source_failed();
        done += static_cast<std::size_t>(chunk);
    }
    return bytes;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const auto byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
    // Empty text passes this check and yields an empty vector, not nullopt.
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hex_value(text[i]);
        const int low = hex_value(text[i + 1]);
        // Checked before combining, as -1 would corrupt the byte. Valid "4f" gives 4 << 4 | 15 =
        // 79.
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

}  // namespace quorvane
