/*
 * Builds random UUID text; the hyphenated form is the plain hex form with hyphens inserted.
 */
#include "common/ids.hpp"

#include "common/random.hpp"

namespace quorvane {

std::string new_uuid_hex() {
    auto bytes = random_bytes(16);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 10xx (RFC 4122)
    return to_hex(bytes);
}

std::string new_uuid_hyphenated() {
    auto text = new_uuid_hex();
    // Ascending positions allow for hyphens already inserted: 8, 12+1, 16+2, 20+3.
    for (const std::size_t at : {8, 13, 18, 23}) text.insert(at, 1, '-');
    return text;
}

}  // namespace quorvane
