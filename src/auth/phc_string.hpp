#pragma once
// PHC string format ("$id$v=19$m=...,t=...$salt$hash") and its base64 dialect:
// the standard alphabet without "=" padding.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::auth {

using Bytes = std::vector<std::uint8_t>;

std::string b64_encode(std::span<const std::uint8_t> bytes);
// Strict decoding: unpadded standard alphabet, unused trailing bits zero.
std::optional<Bytes> b64_decode(std::string_view text);

struct PhcString {
    std::string algorithm;
    std::optional<std::uint32_t> version;
    std::vector<std::pair<std::string, std::string>> params;  // in written order, names unique
    std::optional<Bytes> salt;
    std::optional<Bytes> hash;

    // The value of a parameter, when present.
    std::optional<std::string_view> param(std::string_view name) const;
};

// Reads a PHC string; the error text says what is malformed.
std::expected<PhcString, std::string> parse_phc_string(std::string_view text);

}  // namespace quorvane::auth
