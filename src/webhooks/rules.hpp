#pragma once
// The pure parts of a webhook: the event body and its signature. No storage, no
// HTTP; webhooks/service.hpp reads the configuration and delivers.
//
//   auto data = invoice_event_data(invoice, gross_or_nullopt);
//   std::string body = records::to_json_text(webhook_payload(event, data, external_ref, now));
//   std::string header = "sha256=" + sign_webhook(secret, body);  // X-Quorvane-Signature
//
// Body: a compact JSON object with exactly the members event, external_ref, id,
// kind, number, occurred_at, status, total (in that order; absent values null).
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/decimal.hpp"
#include "records/document_records.hpp"

namespace quorvane::webhooks {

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

// The body of the test event: exactly `event` ("ping") and `occurred_at`
// (written as in the event body).
nlohmann::json ping_payload(std::chrono::system_clock::time_point occurred_at);

// Lower-case hex (64 characters) of HMAC-SHA256 over `body`, keyed with the
// bytes of `secret` as they stand (the empty secret is the empty key).
std::string sign_webhook(std::string_view secret, std::string_view body);

}  // namespace quorvane::webhooks
