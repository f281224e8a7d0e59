/*
 * Computes HMAC-SHA256 digests with OpenSSL under random keys, and makes a map hash from a
 * digest's leading bytes.
 */
#include "http/keyed_digest.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>

#include "common/random.hpp"

namespace quorvane::http {

DigestKey random_digest_key() {
    const auto bytes = random_bytes(DigestKey{}.size());
    DigestKey key;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

Digest keyed_digest(const DigestKey& key, std::string_view text) {
    Digest digest{};
    unsigned int length = 0;
    // An empty view may hold a null pointer; HMAC then gets a valid address with length 0.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.empty() ? "" : text.data());
    // HMAC over a memory buffer cannot fail short of memory exhaustion.
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes, text.size(), digest.data(), &length);
    return digest;
}

std::size_t digest_hash_value(std::span<const std::uint8_t> digest) noexcept {
    std::size_t hash = 0;
    // Copying works at any alignment, and a digest shorter than `hash` leaves the remaining bytes
    // zero.
    std::memcpy(&hash, digest.data(), std::min(sizeof hash, digest.size()));
    return hash;
}

}  // namespace quorvane::http
