// The pure rules of outgoing mail: stored SMTP settings, the transport and
// when credentials may go out, the address check, and the header forms.
#include "delivery/mail_rules.hpp"

#include <gtest/gtest.h>

#include <string>

#include "delivery/mime_rules.hpp"

namespace quorvane::delivery {
namespace {

// Checks the text rules around outgoing mail without sending any: reading the SMTP port, choosing
// the transport, deciding when credentials may go out, and writing addresses and headers. The
// transport chosen from port and flag is what the credentials rule takes together with the host.
// The header cases share one concern, that names, subjects and types from outside cannot start a
// header line of their own.
TEST(SmtpSettingsText, PortReadsDigitsOnlyElse587) {
    // One leading plus is allowed, blanks are not. 70000 does not fit in 16 bits and gives 587;
    // cut to 16 bits it would have become port 4464.
    const struct {
        const char* text;
        std::uint16_t port;
    } cases[] = {{"25", 25}, {"+25", 25},    {"465", 465}, {"65535", 65535}, {" 25", 587}, {"25 ", 587},
                 {"", 587},  {"70000", 587}, {"-25", 587}, {"2x5", 587},     {"+", 587},   {"++25", 587}};
    for (const auto& c : cases) EXPECT_EQ(smtp_port_of(c.text), c.port) << "'" << c.text << "'";
}

TEST(SmtpSettingsText, TransportFromPortAndFlag) {
    EXPECT_EQ(smtp_transport(587, true), SmtpTransport::starttls);
    EXPECT_EQ(smtp_transport(587, false), SmtpTransport::plain);
    EXPECT_EQ(smtp_transport(2525, false), SmtpTransport::plain);
    // 465 speaks TLS from the first byte; a STARTTLS attempt there could only fail.
    EXPECT_EQ(smtp_transport(465, false), SmtpTransport::implicit_tls);
    // Port 465 decides by itself; the flag only matters on other ports.
    EXPECT_EQ(smtp_transport(465, true), SmtpTransport::implicit_tls);
}

TEST(SmtpSettingsText, CredentialsInClearOnlyToLoopback) {
    for (const char* host : {"127.0.0.1", "127.1.2.3", "localhost", "LocalHost", "::1", "[::1]"})
        EXPECT_TRUE(may_authenticate(SmtpTransport::plain, host)) << host;
    for (const char* host : {"mail.example.test", "192.0.2.1", "128.0.0.1", "localhost.example.test", "::2", ""})
        EXPECT_FALSE(may_authenticate(SmtpTransport::plain, host)) << host;
    EXPECT_TRUE(may_authenticate(SmtpTransport::starttls, "mail.example.test"));
    EXPECT_TRUE(may_authenticate(SmtpTransport::implicit_tls, "192.0.2.1"));
}

TEST(MailAddress, AddressWithoutDisplayName) {
    // Blanks around the address are ignored; a blank inside is accepted only within a quoted local
    // part.
    for (const char* good : {"jansen@example.test", "  jansen@example.test ", "a.b+c@x.y", "\"j an\"@example.test",
                             "x@[127.0.0.1]", "x@localhost"})
        EXPECT_TRUE(is_mail_address(good)) << good;
    for (const char* bad :
         {"", "jansen", "@example.test", "jansen@", "a..b@x.y", ".a@x.y", "a@x..y", "Jansen <jansen@example.test>",
          "a b@x.y", "a@x.y\r\nBcc: c@d.e", "jänsen@x.y", "a@x.y>", "a@b@c"})
        EXPECT_FALSE(is_mail_address(bad)) << bad;
}

TEST(MailboxText, NameBeforeAddressWhenNotBlank) {
    EXPECT_EQ(mailbox_text("Jansen", "j@x.y"), "Jansen <j@x.y>");
    // Trimming only decides whether the name is blank. The name itself is used as given, hence the
    // two spaces before the address.
    EXPECT_EQ(mailbox_text(" Jansen ", "j@x.y"), " Jansen  <j@x.y>");
    EXPECT_EQ(mailbox_text("  ", "j@x.y"), "j@x.y");
}

TEST(MailHeaders, DisplayNamesQuotedOrEncoded) {
    const struct {
        const char* name;
        const char* header;
    } cases[] = {
        {"Jansen", "Jansen <j@x.y>"},
        {"Jansen, P.", "\"Jansen, P.\" <j@x.y>"},
        {"A \"B\" \\ C", "\"A \\\"B\\\" \\\\ C\" <j@x.y>"},
        {"  ", "j@x.y"},
        // CR and LF never reach a header: no second header line can be smuggled in.
        {"Eve\r\nBcc: all@x.y", "\"Eve  Bcc: all@x.y\" <j@x.y>"},
        {"Café", "=?utf-8?B?Q2Fmw6k=?= <j@x.y>"},
    };
    for (const auto& c : cases) EXPECT_EQ(mailbox_header({c.name, " j@x.y "}), c.header) << c.name;
}

TEST(MailHeaders, SubjectEncodedWhenNotPlainAscii) {
    EXPECT_EQ(unstructured_header("Factuur 2025-0001"), "Factuur 2025-0001");
    // CR and LF each become a space, which leaves two spaces and one header line.
    EXPECT_EQ(unstructured_header("a\r\nBcc: x@y.z"), "a  Bcc: x@y.z");
    EXPECT_EQ(unstructured_header("Müller"), "=?utf-8?B?TcO8bGxlcg==?=");
    // Long text is folded into encoded words of at most 75 characters; a UTF-8
    // sequence is never split between two words.
    const std::string long_text(30, 'x');
    // The é takes bytes 51 and 52, after fifty x's, and the 300 y's force several folds.
    const auto folded = unstructured_header(long_text + std::string(20, 'x') + "é" + std::string(300, 'y'));
    std::size_t start = 0;
    for (std::size_t end; (end = folded.find("\r\n ", start)) != std::string::npos; start = end + 3)
        EXPECT_LE(end - start, 75u);
    // Without this check the loop above would also pass on text that was never folded.
    EXPECT_NE(folded.find("\r\n =?utf-8?B?"), std::string::npos);
}

TEST(MailHeaders, ContentTypeAndFileName) {
    EXPECT_EQ(mime_type_or_default("application/pdf"), "application/pdf");
    EXPECT_EQ(mime_type_or_default("text/plain; charset=utf-8"), "text/plain; charset=utf-8");
    // In "x;y/z" the slash comes after the semicolon, so it belongs to the parameters and the type
    // has no subtype.
    for (const char* bad : {"pdf", "", "/pdf", "application/", "a b/c", "text/plain\r\nX: y", "x;y/z"})
        EXPECT_EQ(mime_type_or_default(bad), "application/octet-stream") << bad;

    EXPECT_EQ(attachment_disposition("factuur-2025-0001.pdf"), "attachment; filename=\"factuur-2025-0001.pdf\"");
    EXPECT_EQ(attachment_disposition("a\"b\\c.pdf"), "attachment; filename=\"a\\\"b\\\\c.pdf\"");
    // Outside ASCII the name moves to filename*, with its UTF-8 bytes percent-encoded: é is C3 A9.
    EXPECT_EQ(attachment_disposition("é.pdf"), "attachment; filename*=utf-8''%C3%A9.pdf");
}

// The argument is in seconds since 1970: 20803 whole days plus 27795 seconds, which is 07:43:15.
TEST(MailHeaders, DateInUtc) { EXPECT_EQ(rfc5322_date(1797406995), "Wed, 16 Dec 2026 07:43:15 +0000"); }

}  // namespace
}  // namespace quorvane::delivery
