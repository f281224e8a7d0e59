#pragma once
// Messages leaving the server: a sender builds an OutgoingMail, gets the
// company's dispatcher and dispatches it; the outcome tells how it went. One PDF
// by e-mail is one call.
//
//   auto dispatcher = co_await delivery::company_dispatcher(state, company);
//   const auto outcome = co_await delivery::dispatch(dispatcher, mail);
//   if (outcome.failed()) co_return std::unexpected(http::validation_error("error.delivery.failed"));
//   QV_CO_TRY(const auto sent, co_await delivery::mail_pdf(state, company, std::move(pdf_mail)));
//
// Nothing here fails other than through the outcome, and nothing is retried. A
// dispatcher and its backends are built for one message; an SMTP exchange runs
// on the blocking threads, one new connection per message.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "delivery/mail_rules.hpp"
#include "http/api_error.hpp"
#include "http/app_state.hpp"

namespace quorvane::delivery {

// One way of delivering messages.
class DeliveryBackend {
public:
    virtual ~DeliveryBackend() = default;
    virtual bool supports(DeliveryChannel channel) const = 0;
    // Delivers one message; every failure is an outcome.
    virtual boost::asio::awaitable<DeliveryOutcome> send(const OutgoingMail& mail) const = 0;
};

// The backends in the order they are asked.
struct DeliveryDispatcher {
    std::vector<std::unique_ptr<DeliveryBackend>> backends;
};

DeliveryDispatcher register_backend(DeliveryDispatcher dispatcher, std::unique_ptr<DeliveryBackend> backend);

// no_delivery: sent at once. Otherwise the first backend that supports the
// channel sends it; with none, the failed outcome "geen backend voor dit kanaal ...".
boost::asio::awaitable<DeliveryOutcome> dispatch(const DeliveryDispatcher& dispatcher, const OutgoingMail& mail);

// E-mail through an SMTP server.
struct SmtpSettings {
    std::string host;  // as stored: also the TLS server name
    std::uint16_t port = 587;
    std::string username;  // blank: no authentication
    std::string password;  // in clear
    // The stored password is protected and does not open under the installation
    // key: a send that would log in fails before connecting. Only set where a
    // user name is given (without one the password is never used).
    bool password_unreadable = false;
    std::string from_email;
    std::string from_name;
    // From `smtp_port` and `smtp_starttls` (smtp_transport).
    SmtpTransport transport = SmtpTransport::starttls;
    // The certificates to trust instead of the system's roots (empty: the
    // system's). Only a test's own server needs this.
    std::string ca_file;
    // Bounds connecting, each wait for a reply, and the wait after the end of
    // the data as a whole. Only a test shortens it.
    std::chrono::seconds timeout{60};
};

class SmtpBackend final : public DeliveryBackend {
public:
    // `blocking`: where the SMTP exchange runs.
    SmtpBackend(SmtpSettings settings, boost::asio::any_io_executor blocking);
    bool supports(DeliveryChannel channel) const override;
    boost::asio::awaitable<DeliveryOutcome> send(const OutgoingMail& mail) const override;

private:
    SmtpSettings settings_;
    boost::asio::any_io_executor blocking_;
};

// One message over SMTP, blocking: the checks, the message text, the exchange.
// The outcome's message is the reason of a failure (never a password).
DeliveryOutcome send_mail(const SmtpSettings& settings, const OutgoingMail& mail);

// The company's SMTP settings (own row, else company "default", else the
// defaults: port 587, STARTTLS on), the password revealed.
boost::asio::awaitable<http::ApiResult<SmtpSettings>> company_smtp_settings(const http::AppState& state,
                                                                            std::string company_id);

// A dispatcher holding the company's SmtpBackend. A failed settings read is a
// storage error.
boost::asio::awaitable<http::ApiResult<DeliveryDispatcher>> company_dispatcher(const http::AppState& state,
                                                                               std::string company_id);

// Mails one PDF through the company's dispatcher: the settings read's storage
// error, else the delivery's outcome (a failure is the caller's to answer or log).
boost::asio::awaitable<http::ApiResult<DeliveryOutcome>> mail_pdf(const http::AppState& state, std::string company_id,
                                                                  PdfMail mail);

// mail_pdf for a request that answers the failure: a failed delivery leaves one
// WARN line with the outcome's text, the SMTP host and the document, and is
// Validation "error.delivery.failed".
boost::asio::awaitable<http::ApiResult<void>> send_pdf_mail(const http::AppState& state, std::string company_id,
                                                            PdfMail mail);

}  // namespace quorvane::delivery
