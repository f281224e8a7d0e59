// One message over SMTP against a real server on 127.0.0.1 (aiosmtpd, see
// tests/support/smtp_server.hpp) in each transport and with authentication; the
// server parses what it received with Python's email package.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "delivery/service.hpp"
#include "support/log_capture.hpp"
#include "support/run_async.hpp"
#include "support/smtp_server.hpp"

namespace quorvane::delivery {
namespace {

using testing::SmtpServer;
using Mode = SmtpServer::Mode;

// The port and CA file are read from the server object, so a server has to exist before its
// settings do. The result is independent of it afterwards: the "server down" block destroys the
// server and still uses the settings. No username is set here, so a test that wants authentication
// adds one.
SmtpSettings settings_for(const SmtpServer& server, SmtpTransport transport) {
    SmtpSettings settings;
    settings.host = "127.0.0.1";
    settings.port = server.port();
    settings.from_email = "noreply@example.test";
    settings.from_name = "Mijn bedrijf";
    settings.transport = transport;
    settings.ca_file = server.ca_file();
    return settings;
}

// The channel is left at its default, and the dispatch test changes it afterwards. The address is
// optional because an absent address and a blank one are separate refusal cases. The attachment
// holds bytes that are not text (0x01, 0x02, 0xff), so it arrives whole only if its transfer
// encoding works.
OutgoingMail invoice_mail(std::string name = "Jansen", std::optional<std::string> email = "jansen@example.test") {
    return OutgoingMail{
        .recipient = {.name = std::move(name), .email = std::move(email)},
        .subject = "Factuur 2025-0001",
        .body = "Beste Jansen,\n\nHierbij factuur 2025-0001 als bijlage.\n\nMet vriendelijke groet",
        .attachments = {{"factuur-2025-0001.pdf", "application/pdf", "%PDF-1.5\n\x01\x02\xff rest"}},
        .reference = "2025-0001",
    };
}

// Each row pairs the mode the server runs in with the transport the client is told to use, plus
// whether the server should have seen an encrypted session.
TEST(SmtpSend, DeliversInEachTransport) {
    const struct {
        Mode mode;
        SmtpTransport transport;
        bool tls;
    } cases[] = {
        {Mode::plain, SmtpTransport::plain, false},
        {Mode::starttls, SmtpTransport::starttls, true},
        {Mode::tls, SmtpTransport::implicit_tls, true},
    };
    // A new server for each row keeps the message count at one. With a shared server, mails[0]
    // would be the first row's message every time.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        SmtpServer server(c.mode);
        const auto outcome = send_mail(settings_for(server, c.transport), invoice_mail());
        // A fatal assertion, because without a delivery there is no mails[0] to look at. The
        // client's own message is printed as the reason.
        ASSERT_EQ(outcome.status, DeliveryStatus::sent) << outcome.message.value_or("");
        EXPECT_FALSE(outcome.message);
        const auto mails = server.messages();
        ASSERT_EQ(mails.size(), 1u);
        const auto& mail = mails[0];
        EXPECT_EQ(mail["tls"], c.tls);
        // The client greets with an address literal, the bracketed form SMTP uses for a client
        // that gives an address instead of a domain name.
        EXPECT_EQ(mail["ehlo"], "[127.0.0.1]");
        EXPECT_EQ(mail["mail_from"], "noreply@example.test");
        // This is the envelope recipient from the RCPT command. The "to" check below reads the
        // header inside the message, which is produced separately and could differ.
        EXPECT_EQ(mail["rcpt_tos"], nlohmann::json::array({"jansen@example.test"}));
        // Address headers arrive parsed as a list of [name, address] pairs, so the comparison does
        // not depend on how the header was quoted or folded.
        EXPECT_EQ(mail["from"], nlohmann::json::parse(R"([["Mijn bedrijf","noreply@example.test"]])"));
        EXPECT_EQ(mail["to"], nlohmann::json::parse(R"([["Jansen","jansen@example.test"]])"));
        EXPECT_EQ(mail["subject"], "Factuur 2025-0001");
        EXPECT_EQ(mail["content_type"], "multipart/mixed");
        // Python's parser does not reject a malformed message but records defects on it, so an
        // empty list is the actual check on the structure.
        EXPECT_EQ(mail["defects"], nlohmann::json::array());
        EXPECT_TRUE(mail["auth"].is_null());
        // Looks for each name among the headers received, so a header that is present but empty
        // would be found as well.
        for (const char* absent : {"Cc", "Bcc", "Reply-To", "Sender"})
            EXPECT_EQ(std::count(mail["header_names"].begin(), mail["header_names"].end(), absent), 0) << absent;
        const auto& parts = mail["parts"];
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0]["content_type"], "text/plain");
        EXPECT_EQ(parts[0]["charset"], "utf-8");
        EXPECT_EQ(parts[0]["text"],
                  "Beste Jansen,\n\nHierbij factuur 2025-0001 als bijlage.\n\nMet vriendelijke groet");
        EXPECT_EQ(parts[1]["content_type"], "application/pdf");
        EXPECT_EQ(parts[1]["disposition"], "attachment");
        EXPECT_EQ(parts[1]["filename"], "factuur-2025-0001.pdf");
        EXPECT_EQ(parts[1]["starts"], "%PDF-");
        // The size of the attachment's content: 9 bytes for "%PDF-1.5\n", 3 for the binary bytes
        // and 5 for " rest" make 17. A changed line ending or a re-encoded 0xff would give another
        // number.
        EXPECT_EQ(parts[1]["size"], 17);
    }
}

// Each name breaks a header that is written naively: a bare comma separates two addresses, quotes
// and parentheses have their own meaning in address syntax, and accented letters are not ASCII and
// need encoding.
TEST(SmtpSend, NamesWithSpecialsAndAccentsArriveAsWritten) {
    SmtpServer server(Mode::plain);
    auto settings = settings_for(server, SmtpTransport::plain);
    // All three names go through one server, so its list of messages grows and the newest is the
    // one to check.
    for (const std::string name : {"Jansen, P.", "Café Müller, B.V.", "A&B (Holding) \"De Vries\": Bouw"}) {
        settings.from_name = name + " BV";
        auto mail = invoice_mail(name);
        mail.subject = "Aanmaning für " + name;
        // Has no slash and so is not a type/subtype pair. The part is expected to arrive as
        // application/octet-stream, and the mail to be sent all the same.
        mail.attachments[0].content_type = "pdf";
        ASSERT_EQ(send_mail(settings, mail).status, DeliveryStatus::sent) << name;
        // Takes a copy of the last message, so it stays valid whatever becomes of the list it came
        // from.
        const auto got = server.messages().back();
        EXPECT_EQ(got["to"][0][0], name);
        EXPECT_EQ(got["from"][0][0], name + " BV");
        EXPECT_EQ(got["subject"], "Aanmaning für " + name);
        EXPECT_EQ(got["parts"][1]["content_type"], "application/octet-stream");
        EXPECT_EQ(got["defects"], nlohmann::json::array());
    }
}

// The server mode decides which mechanism is recorded: PLAIN in the one, LOGIN in the other. The
// third row has a username of spaces only, which counts as none: the mail is sent without
// authentication although a password is set.
TEST(SmtpSend, AuthenticatesWithPlainThenLogin) {
    const struct {
        Mode mode;
        std::string username;
        // What the server recorded as [mechanism, username, password]; nullptr becomes JSON null,
        // meaning that no authentication took place.
        nlohmann::json auth;
    } cases[] = {
        {Mode::auth, "user", nlohmann::json::array({"PLAIN", "user", "pw"})},
        {Mode::auth_login, "user", nlohmann::json::array({"LOGIN", "user", "pw"})},
        {Mode::auth, "   ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.username);
        SmtpServer server(c.mode);
        // A password over an unencrypted connection is accepted here because the host is the
        // loopback address. NoPasswordInClearToAnotherHost covers the opposite case.
        auto settings = settings_for(server, SmtpTransport::plain);
        settings.username = c.username;
        settings.password = "pw";
        ASSERT_EQ(send_mail(settings, invoice_mail()).status, DeliveryStatus::sent);
        EXPECT_EQ(server.messages().at(0)["auth"], c.auth);
    }
}

// The server is running and reachable, so a mail that slipped past the checks would be delivered
// and show up in the list examined at the end.
TEST(SmtpSend, RefusedBeforeAnyConnection) {
    SmtpServer server(Mode::plain);
    const auto base = settings_for(server, SmtpTransport::plain);
    struct Case {
        const char* what;
        SmtpSettings settings;
        OutgoingMail mail;
        // Only the start of the expected text. The entries that end in ": " are followed by a
        // detail that the test leaves open.
        const char* message;
    };
    // Changes a copy of the base settings, so that one case's change does not reach the next.
    auto with = [&](auto change) {
        auto s = base;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"blank host", with([](SmtpSettings& s) { s.host = "  "; }), invoice_mail(), "geen SMTP-host ingesteld"},
        {"no address", base, invoice_mail("Jansen", std::nullopt), "ontvanger heeft geen e-mailadres"},
        {"blank address", base, invoice_mail("Jansen", "  "), "ontvanger heeft geen e-mailadres"},
        {"bad sender", with([](SmtpSettings& s) { s.from_email = ""; }), invoice_mail(), "afzender ongeldig: "},
        {"bad recipient", base, invoice_mail("Jansen", "jansen"), "ontvanger ongeldig: "},
        {"injected recipient", base, invoice_mail("Jansen", "a@x.y>\r\nRCPT TO:<b@x.y"), "ontvanger ongeldig: "},
        {"password that does not open", with([](SmtpSettings& s) {
             // A username together with the flag for an unreadable password must stop the send.
             // The password itself stays unset, and the message has to name the stored password as
             // the cause.
             s.username = "user";
             s.password_unreadable = true;
         }),
         invoice_mail(), "opgeslagen SMTP-wachtwoord is met de sleutel van deze installatie niet te lezen"},
    };
    for (const auto& c : cases) {
        const auto outcome = send_mail(c.settings, c.mail);
        EXPECT_EQ(outcome.status, DeliveryStatus::error) << c.what;
        EXPECT_EQ(outcome.channel, DeliveryChannel::email);
        // The presence of the message is tested first, since reading an empty optional would be
        // undefined behaviour.
        EXPECT_TRUE(outcome.message && outcome.message->starts_with(c.message)) << c.what;
    }
    EXPECT_TRUE(server.messages().empty());
}

// With a username, a password and the plain transport, the password would cross the network
// readable. For a host other than this machine the send has to end in an error.
TEST(SmtpSend, NoPasswordInClearToAnotherHost) {
    // Capturing starts before the send, or the warning would be missed.
    testing::LogCapture log;
    SmtpSettings settings;
    settings.host = "192.0.2.1";
    settings.port = 25;
    settings.username = "user";
    // A distinctive value, so that finding it in the log can only mean that the password itself
    // was written there.
    settings.password = "s3cret-pw";
    settings.from_email = "noreply@example.test";
    settings.transport = SmtpTransport::plain;
    // 192.0.2.1 answers nobody: a connection attempt would show as a time-out.
    const auto outcome = send_mail(settings, invoice_mail());
    EXPECT_EQ(outcome.status, DeliveryStatus::error);
    const auto text = log.text();
    EXPECT_NE(text.find("WARN"), std::string::npos) << text;
    EXPECT_NE(text.find("192.0.2.1"), std::string::npos) << text;
    // The warning has to name the host but must not contain the password.
    EXPECT_EQ(text.find("s3cret-pw"), std::string::npos) << text;
}

TEST(SmtpSend, ServerFailuresDeliverNothing) {
    {
        SCOPED_TRACE("STARTTLS required, not offered");
        SmtpServer server(Mode::plain);
        // The client demands encryption and the server does not offer it. Falling back to an
        // unencrypted delivery would show up as a message in the server's list.
        EXPECT_EQ(send_mail(settings_for(server, SmtpTransport::starttls), invoice_mail()).status,
                  DeliveryStatus::error);
        EXPECT_TRUE(server.messages().empty());
    }
    {
        SCOPED_TRACE("certificate not trusted");
        SmtpServer server(Mode::starttls);
        auto settings = settings_for(server, SmtpTransport::starttls);
        // Takes away the CA file that vouches for the test server's certificate. Otherwise the
        // settings equal those of the STARTTLS row that succeeds, so trust is the only difference.
        settings.ca_file.clear();
        EXPECT_EQ(send_mail(settings, invoice_mail()).status, DeliveryStatus::error);
        EXPECT_TRUE(server.messages().empty());
    }
    {
        SCOPED_TRACE("recipient refused");
        SmtpServer server(Mode::refuse);
        const auto outcome = send_mail(settings_for(server, SmtpTransport::plain), invoice_mail());
        EXPECT_EQ(outcome.status, DeliveryStatus::error);
        // The wording is left open; only a non-empty explanation is required.
        EXPECT_TRUE(outcome.message && !outcome.message->empty());
        EXPECT_TRUE(server.messages().empty());
    }
    {
        SCOPED_TRACE("server down");
        // Held in an optional so that the server can be destroyed halfway through the block. The
        // settings must be made first, because they take the port from the live server.
        std::optional<SmtpServer> server(std::in_place, Mode::plain);
        auto settings = settings_for(*server, SmtpTransport::plain);
        server.reset();
        EXPECT_EQ(send_mail(settings, invoice_mail()).status, DeliveryStatus::error);
    }
}

// An SMTP server that takes the whole message and then never answers: not the
// end of the data, nor QUIT. It lets go of the connection only when the client
// closes it or the test ends.
class SilentAfterData {
public:
    // The port stays 0 in the zeroed address, so the system picks a free one. getsockname then
    // overwrites the address with the real port, which is why the result is read from the same
    // variable.
    SilentAfterData() : listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("stand-in SMTP server could not listen");
        port_ = ntohs(address.sin_port);
        // Started last, when the socket is listening and the port is known. A client that connects
        // before serve() reaches accept waits in the listen queue.
        thread_ = std::thread([this] { serve(); });
    }
    ~SilentAfterData() {
        // The order matters: the flag lets the thread leave its loop, join waits for that, and
        // only then is the listener closed, so the thread never polls a closed descriptor.
        // Destroying a thread that was not joined would terminate the program.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    // The thread holds this object's address and the object owns a socket, so a copy could not
    // work.
    SilentAfterData(const SilentAfterData&) = delete;
    SilentAfterData& operator=(const SilentAfterData&) = delete;

    std::uint16_t port() const { return port_; }
    bool got_whole_message() const { return got_message_; }

private:
    // Waits for input on `fd` until the test ends; false then or at the peer's close.
    bool readable(int fd) const {
        // poll wakes every 50 ms so that a raised stop flag is noticed soon even on a silent
        // connection. A hang-up by the peer also makes poll return above zero; the read that
        // follows then gets 0 bytes and ends the loop in serve().
        while (!stop_) {
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, 50) > 0) return true;
        }
        return false;
    }

    // Handles one connection and then returns. Commands are answered line by line until DATA;
    // after that the input is still read but gets no reply.
    void serve() {
        if (!readable(listener_)) return;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        // The negation uses the result of write, which a plain cast to void does not do well
        // enough for every compiler's unused-result warning.
        auto say = [fd](std::string_view line) { (void)!::write(fd, line.data(), line.size()); };
        // In SMTP the server speaks first; the client waits for this greeting before it sends
        // anything.
        say("220 stand-in ESMTP\r\n");
        std::string seen;
        bool in_data = false;
        char buffer[4096];
        while (readable(fd)) {
            const auto n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            // Input is collected because one read may end in the middle of a line or of the end
            // marker. Searching only the newest buffer would miss a marker split over two reads.
            seen.append(buffer, static_cast<std::size_t>(n));
            if (in_data) {
                // A line holding a single dot ends the message. Nothing is removed from the
                // collected input in this state, so the search covers the whole message. A later
                // QUIT is read here too and stays unanswered.
                if (seen.find("\r\n.\r\n") != std::string::npos) got_message_ = true;
                continue;  // silent from here on
            }
            // One read can hold several lines or part of one. From "MAIL FROM:<a>\r\nRC" the first
            // line is taken and "RC" waits for the next read. The search starts again from the
            // front each time because the erase shifts the text.
            for (auto end = seen.find("\r\n"); end != std::string::npos; end = seen.find("\r\n")) {
                const std::string line = seen.substr(0, end);
                seen.erase(0, end + 2);
                // The one-line reply announces no extensions, so the client is offered neither
                // STARTTLS nor authentication.
                if (line.starts_with("EHLO") || line.starts_with("HELO"))
                    say("250 stand-in\r\n");
                else if (line.starts_with("DATA")) {
                    say("354 go ahead\r\n");
                    // From here on the input is message text. Leaving the loop at once keeps any
                    // text already received from being answered as if it were commands.
                    in_data = true;
                    break;
                } else
                    say("250 ok\r\n");
            }
        }
        ::close(fd);
    }

    int listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    // Written by the server thread and read by the test thread, hence atomic, like the stop flag
    // that goes the other way.
    std::atomic<bool> got_message_{false};
    std::thread thread_;
};

// The wait for the reply to the end of the data is bounded by the time-out as a
// whole (the QUIT that follows included): the send ends with the time-out.
TEST(SmtpSend, ServerSilentAfterTheDataEndsWithTheTimeOut) {
    SilentAfterData server;
    SmtpSettings settings;
    settings.host = "127.0.0.1";
    settings.port = server.port();
    settings.from_email = "noreply@example.test";
    settings.transport = SmtpTransport::plain;
    // Short, to keep the test quick. The server gives up only in its destructor, after the send
    // has returned, so this limit alone can end the wait.
    settings.timeout = std::chrono::seconds(2);
    const auto outcome = send_mail(settings, invoice_mail());
    // Shows that the time-out struck after the end of the data and not in an earlier step.
    EXPECT_TRUE(server.got_whole_message());
    // The server has the whole message but never confirmed it, so the send may not be reported as
    // successful.
    EXPECT_EQ(outcome.status, DeliveryStatus::error);
    EXPECT_EQ(outcome.message, "server response timeout");
}

// A backend that counts what it is given.
class CountingBackend final : public DeliveryBackend {
public:
    // Keeps a reference, so the counter must outlive the backend. The test declares its counters
    // before the dispatcher for that reason.
    explicit CountingBackend(int& sends) : sends_(sends) {}
    bool supports(DeliveryChannel channel) const override { return channel == DeliveryChannel::email; }
    // Can count although it is const, because the counter lies outside the object. An awaitable's
    // body runs only once it is awaited, so making the call alone counts nothing.
    boost::asio::awaitable<DeliveryOutcome> send(const OutgoingMail& mail) const override {
        ++sends_;
        co_return DeliveryOutcome{std::nullopt, mail.channel, DeliveryStatus::sent};
    }

private:
    int& sends_;
};

TEST(Dispatch, FirstBackendOfTheChannel) {
    int first = 0;
    int second = 0;
    // The inner call is evaluated first, so the backend that counts in first is registered before
    // the other. Both support email, which leaves the order of registration to decide.
    auto dispatcher = register_backend(register_backend(DeliveryDispatcher{}, std::make_unique<CountingBackend>(first)),
                                       std::make_unique<CountingBackend>(second));
    auto mail = invoice_mail();
    EXPECT_EQ(testing::run_async(dispatch(dispatcher, mail)).status, DeliveryStatus::sent);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);

    // Neither backend supports this channel, yet the outcome is sent, without a message: the
    // dispatcher settles it without a backend, and the counter stays at 1.
    mail.channel = DeliveryChannel::no_delivery;
    const auto none = testing::run_async(dispatch(dispatcher, mail));
    EXPECT_EQ(none.status, DeliveryStatus::sent);
    EXPECT_EQ(none.channel, DeliveryChannel::no_delivery);
    EXPECT_FALSE(none.message);
    EXPECT_EQ(first, 1);

    // A channel that CountingBackend does not support and that is not no_delivery either. It must
    // end as failed with an explanation, not be handed to the email backend.
    mail.channel = static_cast<DeliveryChannel>(1);
    const auto unserved = testing::run_async(dispatch(dispatcher, mail));
    EXPECT_EQ(unserved.status, DeliveryStatus::failed);
    EXPECT_TRUE(unserved.failed());
    EXPECT_EQ(unserved.message, "geen backend voor dit kanaal (later via de distributie-service)");
    EXPECT_EQ(first, 1);
}

}  // namespace
}  // namespace quorvane::delivery
