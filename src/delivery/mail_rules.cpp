/*
 * Holds the small decisions made before a mail is sent: which addresses are acceptable, which port
 * and kind of connection the stored settings mean, and whether credentials may go over that
 * connection. The port read from its text feeds the choice of transport, and that transport feeds
 * the credentials check. The functions share no mutable state and do no network lookups; they work
 * on their arguments alone.
 */
#include "delivery/mail_rules.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

#include "common/ascii_case.hpp"
#include "common/white_space.hpp"

namespace quorvane::delivery {
namespace {

constexpr std::uint16_t default_port = 587;
constexpr std::uint16_t implicit_tls_port = 465;

// The dot is left out on purpose: is_dot_atom handles it. Bytes outside ASCII match none of the
// ranges, so they are refused.
bool is_atext(char c) {
    static constexpr std::string_view specials = "!#$%&'*+-/=?^_`{|}~";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           specials.find(c) != std::string_view::npos;
}

// atext runs joined by single dots, no dot at either end.
bool is_dot_atom(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '.') {
            // Reading one past i stays in range, because a text ending in a dot was refused above.
            if (text[i + 1] == '.') return false;
        } else if (!is_atext(text[i])) {
            return false;
        }
    }
    return true;
}

bool is_visible_ascii(char c) { return c > 0x20 && c < 0x7f; }

// "..." with printable ASCII, blanks and backslash pairs inside.
bool is_quoted_string(std::string_view text) {
    // The length check stops a lone quote from counting as both the opening and the closing one.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            // The escaped character must come before the closing quote. In the three characters
            // "\" the backslash at 1 would escape the last quote, and 1 + 2 >= 3 refuses it.
            if (i + 2 >= text.size() || !(is_visible_ascii(text[i + 1]) || text[i + 1] == ' ')) return false;
            ++i;
        } else if (c == '"' || !(is_visible_ascii(c) || c == ' ')) {
            return false;
        }
    }
    return true;
}

// "[...]" with visible ASCII other than brackets and backslash inside.
bool is_domain_literal(std::string_view text) {
    if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
    return std::all_of(text.begin() + 1, text.end() - 1,
                       [](char c) { return is_visible_ascii(c) && c != '[' && c != ']' && c != '\\'; });
}

// Line breaks are not blanks here, so an address ending in one keeps it and fails is_mail_address.
bool is_ascii_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

OutgoingMail pdf_email(PdfMail mail) {
    return OutgoingMail{
        .recipient = std::move(mail.recipient),
        .subject = std::move(mail.subject),
        .body = std::move(mail.body),
        .attachments = {{.file_name = std::move(mail.file_name),
                         .content_type = "application/pdf",
                         .data = std::move(mail.pdf)}},
        .reference = std::move(mail.reference),
        .channel = DeliveryChannel::email,
    };
}

DeliveryOutcome failed_outcome(DeliveryChannel channel, std::string message) {
    // Filled by position, so the values must follow the member order of DeliveryOutcome.
    return DeliveryOutcome{std::move(message), channel, DeliveryStatus::failed};
}

std::string mailbox_text(std::string_view display_name, std::string_view address) {
    if (is_blank(display_name)) return std::string(address);
    std::string text(display_name);
    text += " <";
    text += address;
    text += '>';
    return text;
}

// The result points into the caller's text and is valid only as long as that text is.
std::string_view bare_address(std::string_view address) {
    while (!address.empty() && is_ascii_blank(address.front())) address.remove_prefix(1);
    while (!address.empty() && is_ascii_blank(address.back())) address.remove_suffix(1);
    return address;
}

bool is_mail_address(std::string_view address) {
    const std::string_view bare = bare_address(address);
    // The last at sign divides the address, since a quoted local part may contain one itself:
    // "a@b"@example.test has the domain example.test.
    const auto at = bare.rfind('@');
    if (at == std::string_view::npos) return false;
    const auto local = bare.substr(0, at);
    const auto domain = bare.substr(at + 1);
    return (is_dot_atom(local) || is_quoted_string(local)) && (is_dot_atom(domain) || is_domain_literal(domain));
}

std::uint16_t smtp_port_of(std::string_view text) {
    // std::from_chars takes no leading plus. Only one is removed, so "++25" fails the digit check
    // and gives the default.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return default_port;
    std::uint16_t port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // Digits alone may still be too large: "70000" does not fit 16 bits, from_chars reports an
    // error and the result is 587.
    return ec == std::errc{} && end == text.data() + text.size() ? port : default_port;
}

SmtpTransport smtp_transport(std::uint16_t port, bool starttls) {
    if (port == implicit_tls_port) return SmtpTransport::implicit_tls;
    return starttls ? SmtpTransport::starttls : SmtpTransport::plain;
}

bool may_authenticate(SmtpTransport transport, std::string_view host) {
    if (transport != SmtpTransport::plain) return true;
    std::string name = ascii_lower(host);
    if (name == "localhost") return true;
    // An IPv6 host may be written in brackets, as in "[::1]", which inet_pton would not parse.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    unsigned char v4[4];
    if (::inet_pton(AF_INET, name.c_str(), v4) == 1) return v4[0] == 127;
    unsigned char v6[16];
    if (::inet_pton(AF_INET6, name.c_str(), v6) == 1) {
        static constexpr unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return std::equal(std::begin(v6), std::end(v6), std::begin(loopback));
    }
    // Other host names end here without being resolved, even if they would lead to a loopback
    // address.
    return false;
}

}  // namespace quorvane::delivery
