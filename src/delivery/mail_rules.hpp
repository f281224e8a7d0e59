#pragma once
// What a message to be delivered is, and the plain rules around it: the outcome
// of a delivery, mailbox texts, the address check and the SMTP settings read
// from their stored texts.
//
//   OutgoingMail mail{.recipient = {.name = "Jansen", .email = "jansen@example.test"}, .subject = "..."};
//   if (!is_mail_address(address)) ...
//   SmtpTransport transport = smtp_transport(smtp_port_of(port_text), starttls);
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/temporary_string.hpp"

namespace quorvane::delivery {

// The way a message is to be delivered (one byte). Other codes exist on the
// wire; no backend of this server serves them.
enum class DeliveryChannel : std::uint8_t {
    email = 0,
    no_delivery = 3,
};

// The status of an outcome; the codes are ordered, and 2 or more is a failure.
enum class DeliveryStatus : std::uint8_t {
    sent = 0,
    delivered = 1,  // a further success status that nothing here produces
    failed = 2,     // no backend serves the channel
    error = 3,      // the backend failed
};

struct MailRecipient {
    std::string name;
    std::optional<std::string> email;
};

struct MailAttachment {
    std::string file_name;
    std::string content_type;  // a MIME type such as "application/pdf"
    std::string data;          // the bytes
};

struct OutgoingMail {
    MailRecipient recipient;
    std::string subject;
    std::string body;  // sent as plain text
    std::vector<MailAttachment> attachments;
    std::optional<std::string> reference;  // the document number; no backend reads it
    DeliveryChannel channel = DeliveryChannel::email;
};

// One PDF to mail to one recipient (delivery::mail_pdf sends it).
struct PdfMail {
    MailRecipient recipient;
    std::string subject;
    std::string body;       // sent as plain text
    std::string file_name;  // the attachment's name
    std::string pdf;        // the attachment's bytes
    std::optional<std::string> reference;  // the document number; no backend reads it
};

// The e-mail of `mail`, the PDF its one attachment (application/pdf).
OutgoingMail pdf_email(PdfMail mail);

struct DeliveryOutcome {
    std::optional<std::string> message;  // the reason of a failure; none on success
    DeliveryChannel channel = DeliveryChannel::email;
    DeliveryStatus status = DeliveryStatus::sent;

    bool failed() const { return status >= DeliveryStatus::failed; }
};

// The outcome with that message, that channel and status failed.
DeliveryOutcome failed_outcome(DeliveryChannel channel, std::string message);

// "{name} <{address}>" when the name is not blank, else the address alone.
std::string mailbox_text(std::string_view display_name, std::string_view address);

// Whether `address`, without the blanks around it, is an RFC 5322 address local@domain
// (dot-atom or quoted local part, dot-atom or literal domain) in ASCII without
// control characters. The display name is never part of this check.
bool is_mail_address(std::string_view address);

// `address` without the blanks around it (what goes into the envelope and headers).
std::string_view bare_address(std::string_view address);
template <TemporaryString S>
std::string bare_address(S&& address) { return std::string(bare_address(std::string_view(address))); }

// The stored `smtp_port`: an optional "+" and decimal digits only, at most
// 65535; anything else is 587.
std::uint16_t smtp_port_of(std::string_view text);

enum class SmtpTransport {
    starttls,      // plain connect, then STARTTLS, required
    implicit_tls,  // TLS from the first byte
    plain,         // no TLS at all
};

// Port 465 is implicit TLS whatever the STARTTLS flag says (a STARTTLS attempt
// on it could only fail); otherwise the flag chooses STARTTLS or no TLS.
SmtpTransport smtp_transport(std::uint16_t port, bool starttls);

// Whether credentials may be sent: over TLS always, over a plain connection
// only to a loopback host ("localhost", 127.0.0.0/8, ::1).
bool may_authenticate(SmtpTransport transport, std::string_view host);

}  // namespace quorvane::delivery
