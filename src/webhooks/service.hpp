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
// Body: a compact JSON object with exactly the members event, external_ref, id,
// kind, number, occurred_at, status, total (in that order; absent values null).
// Header `X-Quorvane-Signature`: "sha256=" + sign_webhook(secret, body).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "http/app_state.hpp"
#include "common/decimal.hpp"
#include "records/document_records.hpp"

namespace quorvane::webhooks {

inline constexpr std::string_view webhooks_log_target = "quorvane_api::webhooks";
inline constexpr std::string_view event_invoice_finalized = "invoice.finalized";
inline constexpr std::string_view event_invoice_paid = "invoice.paid";

// The invoice's members of an event body: `id`, `kind`, `number` (null when it
// has none), `status`, and `total`, the gross total as decimal text exactly as
// computed ("0" when the totals could not be computed: pass nullopt).
nlohmann::json invoice_event_data(const records::Invoice& invoice, const std::optional<Decimal>& gross);

// The event body: `event`, `external_ref` and `occurred_at` (RFC 3339 UTC) from
// the arguments, `id`, `kind`, `number`, `status`, `total` taken from `data`
// (a member missing there is written as null). No other member is written.
nlohmann::json webhook_payload(std::string_view event, const nlohmann::json& data,
                               const std::optional<std::string>& external_ref,
                               std::chrono::system_clock::time_point occurred_at);

// Lower-case hex (64 characters) of HMAC-SHA256 over `body`, keyed with the
// bytes of `secret` as they stand (the empty secret is the empty key).
std::string sign_webhook(std::string_view secret, std::string_view body);

// Where a company's events go, when it has a receiver.
struct WebhookTarget {
    std::string url;     // `webhook_url` exactly as stored
    std::string secret;  // `webhook_secret` revealed; "" when unset or unreadable
};

// The company's receiver, or nullopt when `webhook_url` is empty or blank. A
// settings read that fails counts as a missing setting.
boost::asio::awaitable<std::optional<WebhookTarget>> load_webhook_config(const http::AppState& state,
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
boost::asio::awaitable<bool> deliver_webhook(boost::asio::any_io_executor blocking, std::string url,
                                             std::string body, std::string signature,
                                             DeliveryOptions options = {});

// Fire and forget: announces `event` ("invoice.finalized", "invoice.paid") of
// company `company_id` with the invoice members `data` (see invoice_event_data).
// Never throws, never waits for the database or the receiver.
void emit_event(const http::AppState& state, std::string company_id, std::string event, nlohmann::json data);
void emit_event(const http::AppState& state, std::string company_id, std::string event, nlohmann::json data,
                DeliveryOptions options);

}  // namespace quorvane::webhooks
