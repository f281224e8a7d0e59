/*
 * Reads a PHC string by cutting it at '$' and walking the fields from left to right with one
 * index. Version and parameters are recognised by their form, salt and hash by their position. The
 * index moves only when a field is taken, so a missing one leaves its text to the next step. The
 * first violation ends parsing with an error text. The result owns copies of its data, and param
 * looks up values in it.
 */
#include "auth/phc_string.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "common/base64.hpp"

namespace quorvane::auth {
namespace {

// Limits of the format: identifiers, parameter values, salt characters, hash bytes.
constexpr std::size_t max_ident = 32;
constexpr std::size_t max_value = 64;
constexpr std::size_t min_salt_chars = 4;
constexpr std::size_t max_salt_chars = 64;
constexpr std::size_t min_hash_bytes = 10;
constexpr std::size_t max_hash_bytes = 64;

bool is_ident_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool is_value_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '+' ||
           c == '.' || c == '-';
}

bool is_ident(std::string_view s) {
    return !s.empty() && s.size() <= max_ident && std::ranges::all_of(s, is_ident_char);
}

// Gives at least one part, and empty parts for adjacent or trailing separators: "a$$b" gives "a",
// "", "b". The parts are views into text.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto pos = text.find(sep, start);
        parts.push_back(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos) return parts;
        start = pos + 1;
    }
}

// Leading zeros pass; a value over 4294967295 fails in from_chars instead of wrapping.
std::optional<std::uint32_t> parse_decimal(std::string_view s) {
    std::uint32_t value = 0;
    if (s.empty() || !std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::expected<std::vector<std::pair<std::string, std::string>>, std::string> parse_params(std::string_view field) {
    std::vector<std::pair<std::string, std::string>> params;
    for (auto item : split(field, ',')) {
        auto eq = item.find('=');
        if (eq == std::string_view::npos) return std::unexpected("parameter without '='");
        auto name = item.substr(0, eq);
        auto value = item.substr(eq + 1);
        if (!is_ident(name)) return std::unexpected("invalid parameter name");
        // The value begins after the first '=', and '=' is no value character, so "m=1=2" is
        // refused.
        if (value.empty() || value.size() > max_value || !std::ranges::all_of(value, is_value_char))
            return std::unexpected("invalid parameter value");
        if (std::ranges::any_of(params, [&](const auto& p) { return p.first == name; }))
            return std::unexpected("duplicate parameter '" + std::string(name) + "'");
        params.emplace_back(name, value);
    }
    return params;
}

}  // namespace

// The view points into params and is valid only while this object lives and params is unchanged.
std::optional<std::string_view> PhcString::param(std::string_view name) const {
    for (const auto& [n, v] : params)
        if (n == name) return std::string_view(v);
    return std::nullopt;
}

std::expected<PhcString, std::string> parse_phc_string(std::string_view text) {
    if (text.empty() || text.front() != '$') return std::unexpected("does not begin with '$'");
    // split gives at least one part, so fields[0] exists; for "$" alone it is empty and is_ident
    // refuses it.
    auto fields = split(text.substr(1), '$');
    PhcString phc;
    if (!is_ident(fields[0])) return std::unexpected("invalid algorithm identifier");
    phc.algorithm = fields[0];

    std::size_t i = 1;
    if (i < fields.size() && fields[i].starts_with("v=")) {
        auto version = parse_decimal(fields[i].substr(2));
        if (!version) return std::unexpected("invalid version");
        phc.version = *version;
        ++i;
    }
    // Unpadded base64 holds no '=', which tells parameters from a salt. A padded salt here, such
    // as "c2FsdA==", is read as parameters and fails on its name.
    if (i < fields.size() && fields[i].find('=') != std::string_view::npos) {
        auto params = parse_params(fields[i]);
        if (!params) return std::unexpected(params.error());
        phc.params = std::move(*params);
        ++i;
    }
    if (i < fields.size()) {
        auto salt_text = fields[i];
        if (salt_text.size() < min_salt_chars || salt_text.size() > max_salt_chars)
            return std::unexpected("salt length out of range");
        phc.salt = base64_decode(salt_text);
        if (!phc.salt) return std::unexpected("salt is not valid base64");
        ++i;
    }
    // A hash needs a salt before it, since the first remaining field is taken as the salt.
    if (i < fields.size()) {
        phc.hash = base64_decode(fields[i]);
        if (!phc.hash) return std::unexpected("hash is not valid base64");
        if (phc.hash->size() < min_hash_bytes || phc.hash->size() > max_hash_bytes)
            return std::unexpected("hash length out of range");
        ++i;
    }
    // A '$' after the hash also ends here, as it leaves one more, empty field.
    if (i < fields.size()) return std::unexpected("trailing data");
    return phc;
}

}  // namespace quorvane::auth
