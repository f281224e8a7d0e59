/*
 * Reads a company's SMTP settings from storage, wraps them in an SmtpBackend inside a one-message
 * DeliveryDispatcher, and sends an OutgoingMail through it. The two PDF calls share
 * mail_through_company, which runs that whole path and hands back the outcome with the host used.
 * Two kinds of failure stay apart on the way: a failed settings read travels as the error of
 * ApiResult, a failed delivery as an ordinary DeliveryOutcome, until send_pdf_mail turns the
 * latter into an error too.
 */
#include "delivery/service.hpp"

#include "auth/secret.hpp"
#include "branding/service.hpp"
#include "common/blocking.hpp"
#include "common/log.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "outgoing/credential.hpp"
#include "records/error_catalogue.hpp"
#include "storage/pool.hpp"
#include "storage/setting_reader.hpp"

namespace quorvane::delivery {

namespace asio = boost::asio;

constexpr std::string_view mail_log_target = "quorvane_api::delivery";

// Taken by value because the backends are unique_ptr and cannot be copied: a caller moves its
// dispatcher in and goes on with the returned one. Appending sets the order in which dispatch
// asks.
DeliveryDispatcher register_backend(DeliveryDispatcher dispatcher, std::unique_ptr<DeliveryBackend> backend) {
    dispatcher.backends.push_back(std::move(backend));
    return dispatcher;
}

// Both arguments are references held across the await, so the caller keeps them alive until the
// outcome is there.
asio::awaitable<DeliveryOutcome> dispatch(const DeliveryDispatcher& dispatcher, const OutgoingMail& mail) {
    if (mail.channel == DeliveryChannel::no_delivery)
        co_return DeliveryOutcome{std::nullopt, DeliveryChannel::no_delivery, DeliveryStatus::sent};
    // The first backend that supports the channel settles the outcome; when its send fails, no
    // later one is asked.
    for (const auto& backend : dispatcher.backends)
        if (backend->supports(mail.channel)) co_return co_await backend->send(mail);
    co_return failed_outcome(mail.channel, "geen backend voor dit kanaal (later via de distributie-service)");
}

SmtpBackend::SmtpBackend(SmtpSettings settings, asio::any_io_executor blocking)
    : settings_(std::move(settings)), blocking_(std::move(blocking)) {}

bool SmtpBackend::supports(DeliveryChannel channel) const { return channel == DeliveryChannel::email; }

asio::awaitable<DeliveryOutcome> SmtpBackend::send(const OutgoingMail& mail) const {
    // The lambda borrows this backend and the mail while it runs on the blocking executor, so both
    // must outlive the await.
    co_return co_await run_blocking(blocking_, [&] { return send_mail(settings_, mail); });
}

asio::awaitable<http::ApiResult<SmtpSettings>> company_smtp_settings(const http::AppState& state,
                                                                     std::string company_id) {
    // The callback refers to company_id, which is a by-value parameter so that it lives in the
    // coroutine frame across the await.
    co_return co_await state.pool->read([&](storage::Connection& conn) -> http::ApiResult<SmtpSettings> {
        namespace keys = records::setting_keys;
        QV_TRY(const auto password, storage::read_setting(conn, company_id, keys::smtp_password));
        QV_TRY(auto host, storage::read_setting(conn, company_id, keys::smtp_host));
        QV_TRY(const auto port, storage::read_setting(conn, company_id, keys::smtp_port));
        QV_TRY(auto username, storage::read_setting(conn, company_id, keys::smtp_username));
        QV_TRY(auto from_email, storage::read_setting(conn, company_id, keys::smtp_from_email));
        QV_TRY(auto from_name, storage::read_setting(conn, company_id, keys::smtp_from_name));
        QV_TRY(const bool starttls, storage::read_setting(conn, company_id, keys::smtp_starttls));
        const std::uint16_t port_number = smtp_port_of(port);
        // The password is used only to log in, and only a user name makes a send log in.
        std::optional<std::string> opened = auth::reveal_secret(state.secret_key, password);
        // A password that does not open is no error here: opened is then empty, the password
        // becomes "" and password_unreadable is set, on which send_mail refuses to log in before
        // it connects.
        if (!is_blank(username))
            opened = outgoing::credential_for_use(state.secret_key, password,
                                                  {.log_target = mail_log_target,
                                                   .company_id = company_id,
                                                   .setting = keys::smtp_password.info.key,
                                                   .consequence = "no e-mail sent"});
        // The port and the choice of transport both rest on port_number. The timeout is not named,
        // so it keeps its default of 60 seconds.
        return SmtpSettings{
            .host = std::move(host),
            .port = port_number,
            .username = std::move(username),
            .password = opened.value_or(""),
            .password_unreadable = !opened,
            .from_email = std::move(from_email),
            .from_name = std::move(from_name),
            .transport = smtp_transport(port_number, starttls),
            .ca_file = {},
        };
    });
}

asio::awaitable<http::ApiResult<DeliveryDispatcher>> company_dispatcher(const http::AppState& state,
                                                                        std::string company_id) {
    QV_CO_TRY(auto settings, co_await company_smtp_settings(state, std::move(company_id)));
    co_return register_backend(DeliveryDispatcher{},
                               std::make_unique<SmtpBackend>(std::move(settings), state.blocking));
}

namespace {

struct Mailed {
    DeliveryOutcome outcome;
    std::string host;  // the SMTP server it went to, for the log
};

asio::awaitable<http::ApiResult<Mailed>> mail_through_company(const http::AppState& state, std::string company_id,
                                                              PdfMail mail) {
    const OutgoingMail email = pdf_email(std::move(mail));
    QV_CO_TRY(auto settings, co_await company_smtp_settings(state, std::move(company_id)));
    // Copied before settings is moved into the backend, which offers no way to read the host back.
    std::string host = settings.host;
    const auto dispatcher =
        register_backend(DeliveryDispatcher{}, std::make_unique<SmtpBackend>(std::move(settings), state.blocking));
    auto outcome = co_await dispatch(dispatcher, email);
    co_return Mailed{std::move(outcome), std::move(host)};
}

}  // namespace

asio::awaitable<http::ApiResult<DeliveryOutcome>> mail_pdf(const http::AppState& state, std::string company_id,
                                                           PdfMail mail) {
    QV_CO_TRY(auto mailed, co_await mail_through_company(state, std::move(company_id), std::move(mail)));
    co_return std::move(mailed.outcome);
}

asio::awaitable<http::ApiResult<void>> send_pdf_mail(const http::AppState& state, std::string company_id,
                                                     PdfMail mail) {
    // Copied before mail is moved away; a mail without a reference is logged with an empty
    // document.
    const std::string document = mail.reference.value_or("");
    QV_CO_TRY(const auto mailed, co_await mail_through_company(state, std::move(company_id), std::move(mail)));
    if (!mailed.outcome.failed()) co_return http::ApiResult<void>();
    log::warn(mail_log_target, "e-mail van document {} niet verstuurd via {}: {}", document, mailed.host,
              mailed.outcome.message.value_or(""));
    // The delivery's own text goes to the log line; the caller gets this fixed key. A failed
    // settings read has already returned its own error above, without that log line.
    co_return std::unexpected(http::validation_error(records::error_keys::delivery_failed));
}

}  // namespace quorvane::delivery
