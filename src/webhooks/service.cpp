#include "webhooks/service.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "auth/secret.hpp"
#include "common/dates.hpp"
#include "common/http_client.hpp"
#include "common/log.hpp"
#include "common/white_space.hpp"
#include "records/json_writer.hpp"
#include "integration/service.hpp"
#include "storage/pool.hpp"
#include "storage/settings.hpp"

namespace quorvane::webhooks {
namespace {

namespace asio = boost::asio;

// The members of an event body that come from the invoice.
constexpr std::array<const char*, 5> invoice_members = {"id", "kind", "number", "status", "total"};

// The stored address as it may appear in the log: without user info, query and
// fragment (they may hold credentials), control characters escaped.
std::string url_for_log(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    std::string_view scheme, rest = url;
    if (auto sep = url.find("://"); sep != std::string_view::npos) {
        scheme = url.substr(0, sep + 3);
        rest = url.substr(sep + 3);
        auto authority = rest.substr(0, rest.find('/'));
        if (auto at = authority.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    }
    std::string out(scheme);
    for (char c : rest) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            out += fmt::format("\\x{:02x}", byte);
        else
            out += c;
    }
    return out;
}

HttpClientRequest attempt_request(const std::string& url, const std::string& body, const std::string& signature,
                                  int attempt, const DeliveryOptions& options) {
    HttpClientRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {
        {"Content-Type", "application/json"},
        {"X-Quorvane-Signature", "sha256=" + signature},
        {"X-Quorvane-Attempt", std::to_string(attempt)},
    };
    request.body = body;
    request.connect_timeout = options.request_timeout;
    request.total_timeout = options.request_timeout;
    request.max_reply_bytes = 0;  // the status decides; the body is never read
    return request;
}

// What the task of one event owns: the few members of the state it uses are
// copied, so it does not depend on the caller's AppState staying alive.
struct EventTask {
    http::AppState state;
    std::string company_id;
    std::string event;
    nlohmann::json data;
    DeliveryOptions options;
};

asio::awaitable<void> announce(EventTask task) {
    auto target = co_await load_webhook_config(task.state, task.company_id);
    if (!target) co_return;

    std::optional<std::string> external_ref;
    if (task.data.is_object() && task.data.contains("id") && task.data["id"].is_string()) {
        std::string invoice_id = task.data["id"].get<std::string>();
        auto found = co_await task.state.pool->run(
            [&](storage::Connection& conn) { return integration::find_entity_external_ref(conn, task.company_id, integration::entity_types::document, invoice_id); });
        if (found) external_ref = std::move(*found);  // a failed look-up counts as none
    }

    std::string body = records::to_json_text(
        webhook_payload(task.event, task.data, external_ref, std::chrono::system_clock::now()));
    std::string signature = sign_webhook(target->secret, body);
    std::string url = target->url;
    bool delivered = co_await deliver_webhook(task.state.blocking, std::move(url), std::move(body),
                                              std::move(signature), task.options);
    if (!delivered) log::warn(webhooks_log_target, "webhook delivery to {} failed after retries", url_for_log(target->url));
}

}  // namespace

nlohmann::json invoice_event_data(const records::Invoice& invoice, const std::optional<Decimal>& gross) {
    nlohmann::json data = nlohmann::json::object();
    records::json_field_string(data, "id", invoice.id);
    records::json_field_enum(data, "kind", invoice.kind);
    records::json_field_opt_string(data, "number", invoice.number);
    records::json_field_enum(data, "status", invoice.status);
    records::json_field_decimal(data, "total", gross.value_or(Decimal::zero()));
    return data;
}

nlohmann::json webhook_payload(std::string_view event, const nlohmann::json& data,
                               const std::optional<std::string>& external_ref,
                               std::chrono::system_clock::time_point occurred_at) {
    nlohmann::json body = nlohmann::json::object();
    records::json_field_string(body, "event", event);
    records::json_field_opt_string(body, "external_ref", external_ref);
    records::json_field_string(body, "occurred_at", time_text(occurred_at));
    for (const char* name : invoice_members) {
        bool present = data.is_object() && data.contains(name);
        body[name] = present ? data.at(name) : nlohmann::json(nullptr);
    }
    return body;
}

std::string sign_webhook(std::string_view secret, std::string_view body) {
    static constexpr unsigned char no_key = 0;
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int length = 0;
    const void* key = secret.empty() ? static_cast<const void*>(&no_key) : static_cast<const void*>(secret.data());
    const auto* message = reinterpret_cast<const unsigned char*>(body.empty() ? "" : body.data());
    HMAC(EVP_sha256(), key, static_cast<int>(secret.size()), message, body.size(), mac.data(), &length);
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", mac[i]);
    return hex;
}

asio::awaitable<std::optional<WebhookTarget>> load_webhook_config(const http::AppState& state, std::string company_id) {
    // A settings read that fails counts as a missing setting: webhooks are then off.
    auto url = co_await storage::get_setting(*state.pool, company_id, std::string("webhook_url"), std::string());
    if (!url || is_blank(*url)) co_return std::nullopt;
    auto stored_secret =
        co_await storage::get_setting(*state.pool, company_id, std::string("webhook_secret"), std::string());
    std::string secret = stored_secret ? auth::reveal_secret(state.secret_key, *stored_secret) : std::string();
    co_return WebhookTarget{std::move(*url), std::move(secret)};
}

asio::awaitable<bool> deliver_webhook(asio::any_io_executor blocking, std::string url, std::string body,
                                      std::string signature, DeliveryOptions options) {
    for (int attempt = 1; attempt <= options.attempts; ++attempt) {
        HttpClientRequest request = attempt_request(url, body, signature, attempt, options);
        auto reply = co_await send_http_on(blocking, std::move(request));
        if (reply && reply->status >= 200 && reply->status <= 299) co_return true;
        asio::steady_timer wait(co_await asio::this_coro::executor, attempt * options.retry_step);
        co_await wait.async_wait(asio::use_awaitable);
    }
    co_return false;
}

void emit_event(const http::AppState& state, std::string company_id, std::string event, nlohmann::json data) {
    emit_event(state, std::move(company_id), std::move(event), std::move(data), DeliveryOptions{});
}

void emit_event(const http::AppState& state, std::string company_id, std::string event, nlohmann::json data,
                DeliveryOptions options) {
    // A state without database or executor (a partial one built by a tool or a
    // test) has nowhere to run the task: the event is dropped.
    if (!state.pool || !state.blocking) return;
    try {
        http::AppState own;
        own.pool = state.pool;
        own.secret_key = state.secret_key;
        own.blocking = state.blocking;
        EventTask task{std::move(own), std::move(company_id), std::move(event), std::move(data), options};
        asio::co_spawn(state.blocking, announce(std::move(task)), asio::detached);
    } catch (const std::exception&) {
        // Out of memory or a stopped executor: the event is lost, the caller's
        // operation goes on.
    }
}

}  // namespace quorvane::webhooks
