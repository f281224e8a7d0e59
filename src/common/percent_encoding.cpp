/*
 * Wraps Boost.URL's encoder and decoder. Decoding first validates the escapes, optionally after
 * rewriting stray percent signs so that validation accepts them, and then copies out the decoded
 * bytes.
 */
#include "common/percent_encoding.hpp"

#include <boost/url/decode_view.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace quorvane {
namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// `text` with each "%" that starts no escape written as "%25", so that it decodes
// to itself.
std::string with_stray_percent_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: in "a%2" the "%" is stray, so the text becomes
        // "a%252" and decodes back to "a%2".
        const bool starts_escape = i + 2 < text.size() && is_hex_digit(text[i + 1]) && is_hex_digit(text[i + 2]);
        if (text[i] == '%' && !starts_escape)
            out += "%25";
        else
            out += text[i];
    }
    return out;
}

}  // namespace

std::string percent_encode(std::string_view text) { return boost::urls::encode(text, boost::urls::unreserved_chars); }

std::optional<std::string> percent_decode(std::string_view text, PercentDecoding how) {
    // Must outlive `decoded`, since the checked view points into this string when stray signs are
    // kept.
    const std::string escaped = how.keep_stray_percent ? with_stray_percent_escaped(text) : std::string();
    const auto checked = boost::urls::make_pct_string_view(how.keep_stray_percent ? escaped : text);
    if (!checked) return std::nullopt;
    const boost::urls::decode_view decoded(*checked, boost::urls::encoding_opts(how.plus_as_space));
    return std::string(decoded.begin(), decoded.end());
}

}  // namespace quorvane
