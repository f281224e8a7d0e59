/*
 * Writes a complete MIME mail as text: the headers, a plain text part, one part for each
 * attachment and the closing delimiter. Names, subjects and file names are first made into
 * well-formed UTF-8 without line breaks, then written plainly when they are printable ASCII and
 * encoded otherwise. The text and the attachments all travel as base64 in short lines. The date,
 * message id and boundary come from the caller and are written as given.
 */
#include "delivery/mime_rules.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "common/base64.hpp"
#include "common/percent_encoding.hpp"
#include "common/utf8.hpp"
#include "common/white_space.hpp"

namespace quorvane::delivery {
namespace {

constexpr std::string_view crlf = "\r\n";
// "=?utf-8?B?" + 60 base64 characters + "?=" is 72, under the 75 an encoded word may have.
constexpr std::size_t encoded_word_bytes = 45;
// A header line stays well under the 998 characters SMTP allows.
constexpr std::size_t longest_plain_header = 200;

// Well-formed UTF-8 with every CR and LF turned into a blank.
std::string header_safe(std::string_view text) {
    // A line break left in a value would end the header early. Other control characters stay, but
    // they make the text unprintable, so callers choose an encoded form for it.
    std::string out;
    append_utf8_lossy(out, text);
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return out;
}

bool is_printable_ascii(std::string_view text) {
    // Empty text passes, so an empty subject stays empty.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// Encoded words of at most encoded_word_bytes each, never splitting a UTF-8
// sequence, folded with CRLF and a blank.
std::string encoded_words(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        std::size_t take = 0;
        while (take < text.size()) {
            const std::size_t next = decode_utf8(text.substr(take)).length;
            // A character that would cross the limit moves to the next word: after 44 ASCII bytes
            // a two-byte letter makes 46, so this word ends at 44. The test on take ensures that
            // each round uses up some text and the outer loop ends.
            if (take + next > encoded_word_bytes && take > 0) break;
            take += next;
        }
        // Readers drop the white space between neighbouring encoded words, so the fold adds
        // nothing to the decoded text.
        if (!out.empty()) out += "\r\n ";
        out += "=?utf-8?B?" + base64_encode(text.substr(0, take)) + "?=";
        text.remove_prefix(take);
    }
    return out;
}

// A display name as RFC 5322 phrase: atoms and blanks as they are, other
// printable ASCII as a quoted string.
std::string phrase(std::string_view name) {
    // The dot is missing from this set, so J. Jansen is written in quotes. The caller passes
    // printable ASCII only.
    static constexpr std::string_view atom_extra = "!#$%&'*+-/=?^_`{|}~ ";
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               atom_extra.find(c) != std::string_view::npos;
    });
    if (plain) return std::string(name);
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

bool is_token_char(char c) {
    static constexpr std::string_view tspecials = "()<>@,;:\\\"/[]?=";
    return c > 0x20 && c < 0x7f && tspecials.find(c) == std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char); }

// The value is neither cleaned nor folded here, so it must arrive without line breaks other than
// folds.
void header(std::string& out, std::string_view name, std::string_view value) {
    out += name;
    out += ": ";
    out += value;
    out += crlf;
}

void part(std::string& out, std::string_view boundary, std::string_view content_type, std::string_view disposition,
          std::string_view data) {
    out += "--";
    out += boundary;
    out += crlf;
    header(out, "Content-Type", content_type);
    if (!disposition.empty()) header(out, "Content-Disposition", disposition);
    header(out, "Content-Transfer-Encoding", "base64");
    // This empty line ends the part's headers. The data then ends in CRLF, or is empty, so the
    // next delimiter starts on its own line either way.
    out += crlf;
    out += base64_lines(data);
}

}  // namespace

// MIME allows at most 76 characters in a base64 line. 58 bytes make 80 characters, written as
// lines of 76 and 4; empty data gives no line at all.
std::string base64_lines(std::string_view data) {
    const std::string text = base64_encode(data);
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 76) {
        out += text.substr(i, 76);
        out += crlf;
    }
    return out;
}

std::string mailbox_header(const Mailbox& mailbox) {
    const std::string name = header_safe(trim_white_space(mailbox.display_name));
    const std::string address(bare_address(mailbox.address));
    if (name.empty()) return address;
    // Encoding also serves long ASCII names, because encoded words can be folded over several
    // lines and a phrase is not.
    const std::string shown =
        is_printable_ascii(name) && name.size() <= longest_plain_header ? phrase(name) : encoded_words(name);
    return shown + " <" + address + ">";
}

std::string unstructured_header(std::string_view text) {
    const std::string safe = header_safe(text);
    if (is_printable_ascii(safe) && safe.size() <= longest_plain_header) return safe;
    // A subject of 201 ASCII characters becomes five encoded words, four of 45 bytes and one of
    // 21.
    return encoded_words(safe);
}

// Keeps a usable type and its parameters, dropping white space around the subtype: "text/html
// ;charset=utf-8" becomes "text/html;charset=utf-8". Anything malformed falls back to the general
// binary type, so the attachment is still sent.
std::string mime_type_or_default(std::string_view content_type) {
    const auto slash = content_type.find('/');
    const auto end = content_type.find(';');
    // Without a semicolon, end is npos, the largest value, and the comparison passes. A slash
    // found only after the semicolon belongs to the parameters, not to the type.
    if (slash == std::string_view::npos || slash > end) return "application/octet-stream";
    const auto type = content_type.substr(0, slash);
    // For "text/;x" the length is 5 - 5 = 0, and the empty subtype fails the token check below.
    const auto subtype = trim_white_space(content_type.substr(slash + 1, end - std::min(end, slash + 1)));
    const auto parameters = end == std::string_view::npos ? std::string_view{} : content_type.substr(end);
    if (!is_token(type) || !is_token(subtype) || !is_printable_ascii(parameters)) return "application/octet-stream";
    return std::string(type) + "/" + std::string(subtype) + std::string(parameters);
}

std::string attachment_disposition(std::string_view file_name) {
    const std::string name = header_safe(file_name);
    // A quoted file name can carry only ASCII here, so other names use the extended parameter,
    // which states its character set and percent-encodes the bytes.
    if (!is_printable_ascii(name)) return "attachment; filename*=utf-8''" + percent_encode(name);
    std::string quoted = "attachment; filename=\"";
    for (char c : name) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string rfc5322_date(std::time_t when) {
    // Fixed English names keep the date independent of the process locale. Both tables are indexed
    // from 0, as tm_wday and tm_mon count. Time 0 gives "Thu, 01 Jan 1970 00:00:00 +0000".
    static constexpr std::array<const char*, 7> days = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    std::array<char, 40> text{};
    const int length =
        std::snprintf(text.data(), text.size(), "%s, %02d %s %04d %02d:%02d:%02d +0000", days[utc.tm_wday], utc.tm_mday,
                      months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    // snprintf returns a negative number on failure, which becomes empty text here.
    return std::string(text.data(), static_cast<std::size_t>(std::max(length, 0)));
}

std::string mime_message(const MimeMessage& message) {
    std::string out;
    header(out, "From", mailbox_header(message.from));
    header(out, "To", mailbox_header(message.to));
    header(out, "Subject", unstructured_header(message.subject));
    header(out, "Date", message.date);
    header(out, "Message-ID", message.message_id);
    header(out, "MIME-Version", "1.0");
    header(out, "Content-Type", "multipart/mixed; boundary=\"" + message.boundary + "\"");
    // The empty line ends the message headers; any further header must be written before it.
    out += crlf;
    std::string body;
    // The part is declared as UTF-8, so malformed bytes are replaced first. Line breaks stay, and
    // attachment data is not altered this way.
    append_utf8_lossy(body, message.body);
    part(out, message.boundary, "text/plain; charset=utf-8", "", body);
    for (const auto& attachment : message.attachments)
        part(out, message.boundary, mime_type_or_default(attachment.content_type),
             attachment_disposition(attachment.file_name), attachment.data);
    // The two hyphens after the boundary mark the end of the last part, so this must follow all
    // attachments.
    out += "--";
    out += message.boundary;
    out += "--";
    out += crlf;
    return out;
}

}  // namespace quorvane::delivery
