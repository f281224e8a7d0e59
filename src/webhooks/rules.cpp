/*
 * Builds the JSON bodies of webhook events and signs their text. An invoice is first reduced to a
 * small data object, which is then merged with the event's name, reference and time; the ping body
 * skips both steps. Signing takes the finished text, so it must come after serialization. Nothing
 * here keeps state between calls.
 */
#include "webhooks/rules.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>

#include "common/dates.hpp"
#include "records/json_writer.hpp"

namespace quorvane::webhooks {
namespace {

// The members of an event body that come from the invoice.
constexpr std::array<const char*, 5> invoice_members = {"id", "kind", "number", "status", "total"};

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
    // These names must match the keys `invoice_event_data` writes: a mismatch raises no error but
    // sends null. Data holding just `id` gives that id and four nulls, and data that is no object
    // gives five.
    for (const char* name : invoice_members) {
        bool present = data.is_object() && data.contains(name);
        body[name] = present ? data.at(name) : nlohmann::json(nullptr);
    }
    return body;
}

nlohmann::json ping_payload(std::chrono::system_clock::time_point occurred_at) {
    nlohmann::json body = nlohmann::json::object();
    records::json_field_string(body, "event", "ping");
    records::json_field_string(body, "occurred_at", time_text(occurred_at));
    return body;
}

std::string sign_webhook(std::string_view secret, std::string_view body) {
    static constexpr unsigned char no_key = 0;
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int length = 0;
    // An empty view may hold a null pointer, so HMAC gets the address of `no_key` instead; the
    // length passed stays 0, so that byte is no part of the key.
    const void* key = secret.empty() ? static_cast<const void*>(&no_key) : static_cast<const void*>(secret.data());
    const auto* message = reinterpret_cast<const unsigned char*>(body.empty() ? "" : body.data());
    HMAC(EVP_sha256(), key, static_cast<int>(secret.size()), message, body.size(), mac.data(), &length);
    std::string hex;
    hex.reserve(2 * length);
    // Two digits per byte, zero-padded: 10 becomes "0a", not "a". The 32 bytes of SHA-256 thus
    // give 64 characters; the rest of `mac` is unused.
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", mac[i]);
    return hex;
}

}  // namespace quorvane::webhooks
