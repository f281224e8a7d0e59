/*
 * Splits and decodes a raw query string and parses the integers in it. decode_query yields the key
 * and value pairs that read_query_pairs matches against a record; read_query_value then sends
 * integer members to parse_query_unsigned or parse_query_signed, which both lean on parse_digits
 * for the range check. Faults come back as message texts.
 */
#include "records/query_reader.hpp"

#include <fmt/format.h>

#include "common/percent_encoding.hpp"
#include "common/utf8.hpp"

namespace quorvane::records {
namespace {

constexpr std::string_view empty_text = "cannot parse integer from empty string";
constexpr std::string_view invalid_digit = "invalid digit found in string";
constexpr std::string_view too_large = "number too large to fit in target type";
constexpr std::string_view too_small = "number too small to fit in target type";

std::string form_decode(std::string_view text) {
    // With stray "%" kept as themselves, every text decodes.
    const auto bytes = percent_decode(text, {.plus_as_space = true, .keep_stray_percent = true});
    // Escapes are undone before the UTF-8 reading because one character may be spread over several
    // of them, as in "%C3%A9".
    return utf8_lossy(bytes.value_or(std::string(text)));
}

// The digits of a magnitude up to `limit`; `overflow` names the fault beyond it.
std::expected<std::uint64_t, std::string> parse_digits(std::string_view digits, std::uint64_t limit,
                                                       std::string_view overflow) {
    // No digits at all would give 0, so the callers refuse an empty text and a lone sign first.
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::unexpected(std::string(invalid_digit));
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so that value cannot wrap. With limit 255 and value 25, digit
        // 5 passes (250 / 10 = 25) and digit 6 does not (249 / 10 = 24). The limit must be at
        // least 9, or limit - digit could wrap.
        if (value > (limit - digit) / 10) return std::unexpected(std::string(overflow));
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

QueryPairs decode_query(std::string_view raw_query) {
    QueryPairs pairs;
    while (!raw_query.empty()) {
        const std::size_t amp = raw_query.find('&');
        // Split before decoding, so an escaped "%26" or "%3D" stays inside its key or value.
        // "a=1&&b" gives (a, 1) and (b, empty).
        const std::string_view piece = raw_query.substr(0, amp);
        raw_query = amp == std::string_view::npos ? std::string_view{} : raw_query.substr(amp + 1);
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        const std::string_view key = piece.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
        pairs.emplace_back(form_decode(key), form_decode(value));
    }
    return pairs;
}

std::expected<std::uint64_t, std::string> parse_query_unsigned(std::string_view text, std::uint64_t max) {
    if (text.empty()) return std::unexpected(std::string(empty_text));
    if (text == "+" || text == "-") return std::unexpected(std::string(invalid_digit));
    if (text.front() == '+') text.remove_prefix(1);
    return parse_digits(text, max, too_large);
}

std::expected<std::int64_t, std::string> parse_query_signed(std::string_view text, std::int64_t min,
                                                            std::int64_t max) {
    if (text.empty()) return std::unexpected(std::string(empty_text));
    if (text == "+" || text == "-") return std::unexpected(std::string(invalid_digit));
    if (text.front() == '-') {
        // min + 1 is negated because -min overflows for the lowest int64; a min of -128 gives 127
        // + 1 = 128.
        const std::uint64_t limit = static_cast<std::uint64_t>(-(min + 1)) + 1;
        auto magnitude = parse_digits(text.substr(1), limit, too_small);
        if (!magnitude) return std::unexpected(std::move(magnitude.error()));
        // For the lowest int64 the magnitude 2^63 has no positive int64 to negate, so the limit
        // maps straight to min.
        return *magnitude == limit ? min : -static_cast<std::int64_t>(*magnitude);
    }
    if (text.front() == '+') text.remove_prefix(1);
    auto value = parse_digits(text, static_cast<std::uint64_t>(max), too_large);
    if (!value) return std::unexpected(std::move(value.error()));
    return static_cast<std::int64_t>(*value);
}

std::string query_duplicate_field(std::string_view name) { return fmt::format("duplicate field `{}`", name); }
std::string query_missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }

}  // namespace quorvane::records
