#pragma once
// A keyed digest of a text: HMAC-SHA256 under a key its holder draws at random,
// so that what is kept of a name or a credential reveals nothing of the text and
// nobody without the key can pick texts whose digests collide or crowd into one
// bucket of a map.
//
//   const DigestKey key = random_digest_key();   // once, by the holder
//   const Digest digest = keyed_digest(key, text);
//   std::unordered_map<Digest, V, DigestHash> by_digest;
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvane::http {

using DigestKey = std::array<std::uint8_t, 32>;
using Digest = std::array<std::uint8_t, 32>;

// 32 bytes from the OS random source.
DigestKey random_digest_key();

// HMAC-SHA256 of `text` under `key`.
Digest keyed_digest(const DigestKey& key, std::string_view text);

// A hash value for a map keyed by a keyed digest (or a cut of one, at least 8
// bytes): any eight of its bytes are as good as a hash.
std::size_t digest_hash_value(std::span<const std::uint8_t> digest) noexcept;

struct DigestHash {
    std::size_t operator()(const Digest& digest) const noexcept { return digest_hash_value(digest); }
};

}  // namespace quorvane::http
