#pragma once
// PHC string format ("$id$v=19$m=...,t=...$salt$hash"). Salt and hash are
// base64 of the standard alphabet without "=" padding, read strictly
// (base64_decode of common/base64.hpp).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::auth {

using Bytes = std::vector<std::uint8_t>;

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
