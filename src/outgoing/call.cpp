/*
 * Decides whether an address may carry a credential, and shapes addresses, peer text and statuses
 * for log lines. The credential check asks libcurl's parser for scheme and host, the same parser
 * the sending code uses, so both read an address alike. The address and body helpers share
 * append_escaped, which keeps a line break in foreign text from starting a new log line.
 */
#include "outgoing/call.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <boost/beast/http/status.hpp>
#include <memory>

#include "common/ascii_case.hpp"
#include "common/utf8.hpp"

namespace quorvane::outgoing {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The URL part as libcurl reads it (the HTTP client's parser), "" when absent.
std::string url_part(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return {};
    std::string out(value);
    curl_free(value);
    return out;
}

// Expects a lower-case host, with the brackets libcurl leaves around an IPv6 address. The
// digits-and-dots test keeps a name such as "127.example.com" from passing as loopback.
bool is_loopback_host(const std::string& host) {
    if (host == "localhost" || host == "[::1]") return true;
    const bool dotted = !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
    return dotted && host.starts_with("127.");
}

void append_escaped(std::string& out, std::string_view text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            out += fmt::format("\\x{:02x}", byte);
        else
            out += c;
    }
}

}  // namespace

// Trims the same bytes as strip_c0_and_space in the HTTP client, so the address judged is the
// address called.
bool credentials_may_travel(std::string_view url) {
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
    while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed) return false;
    const std::string address(url);
    if (curl_url_set(parsed.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return false;
    const std::string scheme = ascii_lower(url_part(parsed.get(), CURLUPART_SCHEME));
    if (scheme == "https") return true;
    return scheme == "http" && is_loopback_host(ascii_lower(url_part(parsed.get(), CURLUPART_HOST)));
}

std::string url_for_log(std::string_view url) {
    // Cut first, so that an "@" or "://" inside the query cannot mislead the searches below.
    url = url.substr(0, url.find_first_of("?#"));
    std::string_view scheme, rest = url;
    if (auto sep = url.find("://"); sep != std::string_view::npos) {
        scheme = url.substr(0, sep + 3);
        rest = url.substr(sep + 3);
        auto authority = rest.substr(0, rest.find('/'));
        if (auto at = authority.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    }
    std::string out(scheme);
    append_escaped(out, rest);
    return out;
}

std::string body_for_log(std::string_view body, std::size_t limit) {
    std::string text = utf8_lossy(body);
    // The limit counts bytes before escaping, so the result can be longer: a newline grows from
    // one byte to the four characters \x0a.
    const bool cut = text.size() > limit;
    if (cut) {
        // With limit 4, "abc€" has 6 bytes and text[4] is a continuation byte; end steps back to
        // 3, giving "abc...".
        std::size_t end = limit;
        // Cut before a continuation byte's lead, so the kept text stays UTF-8.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text.resize(end);
    }
    std::string out;
    out.reserve(text.size() + 8);
    append_escaped(out, text);
    if (cut) out += "...";
    return out;
}

std::string status_text(int status) {
    namespace bh = boost::beast::http;
    // A negative number would become a huge one in the unsigned cast below.
    if (status < 0 || status > 999) return std::to_string(status);
    const auto code = bh::int_to_status(static_cast<unsigned>(status));
    if (code == bh::status::unknown) return std::to_string(status);
    return std::to_string(status) + " " + std::string(bh::obsolete_reason(code));
}

}  // namespace quorvane::outgoing
