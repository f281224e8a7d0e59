#pragma once
// Secure random bytes from the operating system (through OpenSSL) and hex text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// `n` bytes from the OS random source. Aborts the process when that source fails:
// there is no sound fallback for keys, tokens and ids.
std::vector<std::uint8_t> random_bytes(std::size_t n);

// Lower-case hex, two digits per byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

// Hex digits of either case, an even number of them; anything else gives std::nullopt.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

}  // namespace quorvane
