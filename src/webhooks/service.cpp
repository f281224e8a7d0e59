#include "webhooks/service.hpp"

#include <fmt/format.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>

#include "auth/secret.hpp"
#include "common/log.hpp"
#include "common/spawn.hpp"
#include "common/white_space.hpp"
#include "outgoing/call.hpp"
#include "outgoing/credential.hpp"
#include "outgoing/http_client.hpp"
#include "records/json_writer.hpp"
#include "references/service.hpp"
#include "storage/pool.hpp"
#include "storage/setting_reader.hpp"

namespace quorvane::webhooks {
namespace {

namespace asio = boost::asio;

outgoing::HttpClientRequest attempt_request(const std::string& url, const std::string& body,
                                            const std::string& signature, int attempt, const DeliveryOptions& options) {
    outgoing::HttpClientRequest request;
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
    auto target = co_await usable_webhook_target(task.state, task.company_id);
    if (!target) co_return;

    std::optional<std::string> external_ref;
    if (task.data.is_object() && task.data.contains("id") && task.data["id"].is_string()) {
        std::string invoice_id = task.data["id"].get<std::string>();
        auto found = co_await task.state.pool->read([&](storage::Connection& conn) {
            return references::find_entity_external_ref(conn, task.company_id, references::entity_types::document,
                                                        invoice_id);
        });
        if (found) external_ref = std::move(*found);  // a failed look-up counts as none
    }

    std::string body =
        records::to_json_text(webhook_payload(task.event, task.data, external_ref, std::chrono::system_clock::now()));
    std::string signature = sign_webhook(target->secret, body);
    std::string url = target->url;
    bool delivered = co_await deliver_webhook(task.state.blocking, std::move(url), std::move(body),
                                              std::move(signature), task.options);
    if (!delivered)
        log::warn(webhooks_log_target, "webhook delivery to {} failed after retries",
                  outgoing::url_for_log(target->url));
}

// The one WARN line for a secret that cannot be revealed (nothing is sent then).
void warn_secret_unreadable(std::string_view company_id) {
    outgoing::warn_unreadable_credential({.log_target = webhooks_log_target,
                                          .company_id = company_id,
                                          .setting = "webhook_secret",
                                          .consequence = "no webhook sent"});
}

}  // namespace

asio::awaitable<std::optional<WebhookTarget>> load_webhook_config(const http::AppState& state, std::string company_id) {
    // A settings read that fails counts as a missing setting: webhooks are then off.
    auto url = co_await storage::read_setting(*state.pool, company_id, records::setting_keys::webhook_url);
    if (is_blank(url)) co_return std::nullopt;
    const auto stored_secret =
        co_await storage::read_setting(*state.pool, company_id, records::setting_keys::webhook_secret);
    WebhookTarget target{std::move(url), {}};
    auto opened = auth::open_stored_secret(state.secret_key, stored_secret);
    target.secret_unreadable = !opened;
    if (opened) target.secret = std::move(*opened);
    co_return target;
}

asio::awaitable<std::optional<WebhookTarget>> usable_webhook_target(const http::AppState& state,
                                                                    std::string company_id) {
    auto target = co_await load_webhook_config(state, company_id);
    if (!target || !target->secret_unreadable) co_return target;
    warn_secret_unreadable(company_id);
    co_return std::nullopt;
}

asio::awaitable<bool> deliver_webhook(asio::any_io_executor blocking, std::string url, std::string body,
                                      std::string signature, DeliveryOptions options) {
    for (int attempt = 1; attempt <= options.attempts; ++attempt) {
        outgoing::HttpClientRequest request = attempt_request(url, body, signature, attempt, options);
        auto reply = co_await outgoing::send_http_on(blocking, std::move(request));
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
        Spawned what{webhooks_log_target, fmt::format("the delivery of webhook {} for company {}", event, company_id)};
        EventTask task{std::move(own), std::move(company_id), std::move(event), std::move(data), options};
        spawn_reported(state.blocking, announce(std::move(task)), std::move(what));
    } catch (const std::exception&) {
        // Out of memory or a stopped executor: the event is lost, the caller's
        // operation goes on.
    }
}

}  // namespace quorvane::webhooks
