#pragma once
// The text of one e-mail: RFC 5322 headers and a MIME multipart/mixed body with
// the plain text first and the attachments after it, lines ending in CRLF.
//
//   MimeMessage message{.from = {"Mijn bedrijf", "noreply@example.test"}, ...};
//   std::string text = mime_message(message);
//
// Header values never carry a CR or LF (each becomes a blank); text that is not
// ASCII, or too long for one line, is written as RFC 2047 encoded words; display
// names are quoted where they hold specials ("Jansen, P."). Everything is
// base64 in transfer, so the message is 7-bit clean.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "delivery/mail_rules.hpp"

namespace quorvane::delivery {

struct Mailbox {
    std::string display_name;  // may be blank: the address alone
    std::string address;       // local@domain (is_mail_address)
};

struct MimeMessage {
    Mailbox from;
    Mailbox to;
    std::string subject;
    std::string body;
    std::vector<MailAttachment> attachments;
    std::string date;        // rfc5322_date
    std::string message_id;  // "<...@...>"
    std::string boundary;    // not found in any base64 text: letters, digits, "_" and "="
};

std::string mime_message(const MimeMessage& message);

// A mailbox as a header value: `"Jansen, P." <jansen@example.test>`,
// `=?utf-8?B?...?= <...>`, or the address alone for a blank name.
std::string mailbox_header(const Mailbox& mailbox);

// An unstructured header value (Subject): as it is when short printable ASCII,
// else encoded words folded over lines.
std::string unstructured_header(std::string_view text);

// `content_type` when it reads as type/subtype (with optional parameters), else
// "application/octet-stream".
std::string mime_type_or_default(std::string_view content_type);

// `attachment; filename="..."` with `"` and `\` escaped, or RFC 2231
// `filename*=utf-8''...` for a name that is not ASCII.
std::string attachment_disposition(std::string_view file_name);

// RFC 5322 date-time in UTC: "Wed, 16 Dec 2026 07:26:35 +0000".
std::string rfc5322_date(std::time_t when);

// Base64 in lines of 76 characters, each ending in CRLF.
std::string base64_lines(std::string_view data);

}  // namespace quorvane::delivery
