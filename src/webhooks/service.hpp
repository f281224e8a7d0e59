#pragma once
// Signed webhooks: invoice events announced to the company's receiver.
//
//   // after a document got its number, read back from storage:
//   emit_event(state, invoice.company_id, std::string(event_invoice_finalized),
//              invoice_event_data(invoice, gross_or_nullopt));
//
// emit_event returns at once. A background task reads `webhook_url` and
// `webhook_secret` (own company, else company "default"), looks up the
// document's external reference, writes the body once, signs it and posts it
// with up to three attempts. The caller never learns the outcome; a delivery
// that failed for good leaves one WARN line on target `quorvane_api::webhooks`.
//
// The body and its signature are built by webhooks/rules.hpp (included here, so
// invoice_event_data comes with this header). Header `X-Quorvane-Signature`:
// "sha256=" + sign_webhook(secret, body).
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "http/app_state.hpp"
#include "webhooks/rules.hpp"

namespace quorvane::webhooks {

inline constexpr std::string_view webhooks_log_target = "quorvane_api::webhooks";
inline constexpr std::string_view event_invoice_finalized = "invoice.finalized";
inline constexpr std::string_view event_invoice_paid = "invoice.paid";

// Where a company's events go, when it has a receiver.
struct WebhookTarget {
    std::string url;     // `webhook_url` exactly as stored
    std::string secret;  // `webhook_secret` revealed; "" when unset (the empty key)
    // The stored secret is protected but cannot be opened (another key, damage):
    // nothing may be sent, since the receiver could not tell it from a forgery.
    bool secret_unreadable = false;
};

// The company's receiver, or nullopt when `webhook_url` is empty or blank. A
// settings read that fails counts as a missing setting.
boost::asio::awaitable<std::optional<WebhookTarget>> load_webhook_config(const http::AppState& state,
                                                                         std::string company_id);

// load_webhook_config for sending: none also when the secret cannot be
// revealed, which is logged as one WARN line (nothing may be sent then).
boost::asio::awaitable<std::optional<WebhookTarget>> usable_webhook_target(const http::AppState& state,
                                                                           std::string company_id);

// The attempts of one delivery. The defaults are the product's; tests shorten
// the waits.
struct DeliveryOptions {
    int attempts = 3;
    // Per attempt, from the start of the request until status and headers are in.
    std::chrono::milliseconds request_timeout{5'000};
    // After failed attempt n the delivery waits n x retry_step (also after the last).
    std::chrono::milliseconds retry_step{400};
};

// Posts `body` with its signature until an attempt is answered 2xx (true) or
// the attempts are used up (false). The HTTP exchanges run on `blocking`; the
// waits suspend the coroutine. Logs nothing.
boost::asio::awaitable<bool> deliver_webhook(boost::asio::any_io_executor blocking, std::string url, std::string body,
                                             std::string signature, DeliveryOptions options = {});

// Fire and forget: announces `event` ("invoice.finalized", "invoice.paid") of
// company `company_id` with the invoice members `data` (see invoice_event_data).
// Never throws, never waits for the database or the receiver.
void emit_event(const http::AppState& state, std::string company_id, std::string event, nlohmann::json data);
void emit_event(const http::AppState& state, std::string company_id, std::string event, nlohmann::json data,
                DeliveryOptions options);

}  // namespace quorvane::webhooks
