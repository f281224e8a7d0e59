// send_mail: the checks before any connection, the message text, and one SMTP
// exchange through libcurl (blocking; SmtpBackend runs it on the blocking threads).
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

#include "common/log.hpp"
#include "common/random.hpp"
#include "common/white_space.hpp"
#include "delivery/mime_rules.hpp"
#include "delivery/service.hpp"

namespace quorvane::delivery {
namespace {

constexpr std::string_view log_target = "quorvane_api::delivery";
constexpr std::string_view unreadable_password_message =
    "opgeslagen SMTP-wachtwoord is met de sleutel van deze installatie niet te lezen";
// The greeting names this host by its address literal, whatever the machine is called.
constexpr const char* ehlo_path = "/[127.0.0.1]";
// The outcome when the server keeps silent after the end of the data, worded as
// libcurl words its own reply time-out.
constexpr const char* reply_timeout_text = "server response timeout";

DeliveryOutcome error(std::string message) {
    return DeliveryOutcome{std::move(message), DeliveryChannel::email, DeliveryStatus::error};
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void global_init_once() {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

std::string domain_of(std::string_view address) {
    const auto at = address.rfind('@');
    return std::string(at == std::string_view::npos ? std::string_view("localhost") : address.substr(at + 1));
}

std::string message_text(const SmtpSettings& settings, const OutgoingMail& mail) {
    const std::string from(bare_address(settings.from_email));
    MimeMessage message{
        .from = {settings.from_name, from},
        .to = {mail.recipient.name, std::string(bare_address(*mail.recipient.email))},
        .subject = mail.subject,
        .body = mail.body,
        .attachments = mail.attachments,
        .date = rfc5322_date(std::time(nullptr)),
        .message_id = "<" + to_hex(random_bytes(16)) + "@" + domain_of(from) + ">",
        .boundary = "=_qv_" + to_hex(random_bytes(16)),
    };
    return mime_message(message);
}

// The server address: smtp:// or smtps://, the host as stored, the port and the
// greeting name as the path. A host that cannot be one is the URL parser's error.
std::expected<std::unique_ptr<CURLU, CurlDeleter>, std::string> server_url(const SmtpSettings& settings,
                                                                           SmtpTransport transport) {
    std::unique_ptr<CURLU, CurlDeleter> url(curl_url());
    if (!url) return std::unexpected("out of memory");
    std::string host = settings.host;
    if (host.find(':') != std::string::npos && !host.starts_with('[')) host = "[" + host + "]";
    const std::string port = std::to_string(settings.port);
    for (auto [part, value] : {std::pair{CURLUPART_SCHEME, transport == SmtpTransport::implicit_tls ? "smtps" : "smtp"},
                               std::pair{CURLUPART_HOST, host.c_str()}, std::pair{CURLUPART_PORT, port.c_str()},
                               std::pair{CURLUPART_PATH, ehlo_path}}) {
        if (const CURLUcode code = curl_url_set(url.get(), part, value, 0); code != CURLUE_OK)
            return std::unexpected(std::string(curl_url_strerror(code)));
    }
    return url;
}

using Clock = std::chrono::steady_clock;

// The message text as it is handed to libcurl, and since when all of it is.
struct Upload {
    std::string_view rest;
    std::chrono::seconds timeout;
    std::optional<Clock::time_point> handed_over = std::nullopt;
    bool timed_out = false;
};

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& upload = *static_cast<Upload*>(user);
    const std::size_t n = std::min(size * count, upload.rest.size());
    std::memcpy(buffer, upload.rest.data(), n);
    upload.rest.remove_prefix(n);
    if (upload.rest.empty() && !upload.handed_over) upload.handed_over = Clock::now();
    return n;
}

// libcurl bounds the reply to the end of the data and then the reply to QUIT,
// each by the reply time-out; this ends the exchange once the time-out has passed
// since the end of the data, so a silent server holds a send one time-out long.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& upload = *static_cast<Upload*>(user);
    if (!upload.handed_over || Clock::now() - *upload.handed_over < upload.timeout) return 0;
    upload.timed_out = true;
    return 1;
}

DeliveryOutcome transfer(const SmtpSettings& settings, SmtpTransport transport, bool authenticate,
                         const std::string& recipient, const std::string& text) {
    auto url = server_url(settings, transport);
    if (!url) return error(url.error());
    global_init_once();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    std::unique_ptr<curl_slist, CurlDeleter> recipients(curl_slist_append(nullptr, recipient.c_str()));
    if (!curl || !recipients) return error("out of memory");
    const std::string from(bare_address(settings.from_email));
    Upload upload{.rest = text, .timeout = settings.timeout};
    const long timeout_secs = static_cast<long>(settings.timeout.count());
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_CURLU, url->get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USE_SSL, transport == SmtpTransport::plain ? CURLUSESSL_NONE : CURLUSESSL_ALL);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings.ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout_secs);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout_secs);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeout_secs);
    // One connection per message, closed (QUIT) before perform returns, so that
    // the end-of-data bound also covers that last wait.
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &upload);
    if (authenticate) {
        curl_easy_setopt(h, CURLOPT_USERNAME, settings.username.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, settings.password.c_str());
        curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN");
    }
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text.size()));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    const CURLcode code = curl_easy_perform(h);
    if (code == CURLE_ABORTED_BY_CALLBACK && upload.timed_out) return error(reply_timeout_text);
    if (code != CURLE_OK) return error(error_text[0] ? error_text : curl_easy_strerror(code));
    return DeliveryOutcome{std::nullopt, DeliveryChannel::email, DeliveryStatus::sent};
}

}  // namespace

DeliveryOutcome send_mail(const SmtpSettings& settings, const OutgoingMail& mail) {
    if (is_blank(settings.host)) return error("geen SMTP-host ingesteld");
    if (!mail.recipient.email || is_blank(*mail.recipient.email)) return error("ontvanger heeft geen e-mailadres");
    if (!is_mail_address(settings.from_email)) return error("afzender ongeldig: geen geldig e-mailadres");
    if (!is_mail_address(*mail.recipient.email)) return error("ontvanger ongeldig: geen geldig e-mailadres");
    const SmtpTransport transport = settings.transport;
    const bool authenticate = !is_blank(settings.username);
    if (authenticate && settings.password_unreadable) return error(std::string(unreadable_password_message));
    if (authenticate && !may_authenticate(transport, settings.host)) {
        log::warn(log_target, "SMTP-aanmelding geweigerd: de verbinding met {} is niet versleuteld", settings.host);
        return error("aanmelding zonder TLS geweigerd");
    }
    try {
        return transfer(settings, transport, authenticate, std::string(bare_address(*mail.recipient.email)),
                        message_text(settings, mail));
    } catch (const std::exception& e) {
        return error("bericht bouwen mislukt: " + std::string(e.what()));
    }
}

}  // namespace quorvane::delivery
