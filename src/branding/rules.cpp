#include "branding/rules.hpp"

#include <algorithm>
#include <array>

#include "common/white_space.hpp"

namespace quorvane::branding {
namespace {

constexpr BrandingKey plain(std::string_view name) { return {name, false, false}; }
constexpr BrandingKey endpoint(std::string_view name) { return {name, false, true}; }
constexpr BrandingKey credential(std::string_view name) { return {name, true, true}; }

constexpr std::array<BrandingKey, 33> keys{
    plain("company_address"),     plain("company_postcode_city"),
    plain("company_vat"),         plain("company_iban"),
    plain("company_email"),       plain("pdf_layout"),
    plain("pdf_accent_color"),    plain("pdf_footer"),
    plain("pdf_renderer"),        endpoint("nodl_url"),
    credential("nodl_api_token"), plain("ledger_enabled"),
    endpoint("ledger_url"),       credential("ledger_api_token"),
    endpoint("smtp_host"),        endpoint("smtp_port"),
    endpoint("smtp_username"),    credential("smtp_password"),
    endpoint("smtp_from_email"),  endpoint("smtp_from_name"),
    endpoint("smtp_starttls"),    plain("scheduler_interval_secs"),
    plain("recurring_auto"),      plain("dunning_auto"),
    plain("enable_quotes"),       plain("enable_orders"),
    endpoint("payment_provider"), credential("mollie_api_key"),
    credential("stripe_api_key"), endpoint("payment_return_url"),
    endpoint("webhook_url"),      credential("webhook_secret"),
    plain("company_kvk"),
};

std::optional<std::string> string_member(const nlohmann::json& body, std::string_view name) {
    const auto it = body.find(name);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::span<const BrandingKey> branding_keys() { return keys; }

BrandingSave plan_branding_save(const nlohmann::json& body) {
    BrandingSave save;
    if (!body.is_object()) return save;
    save.company_id = string_member(body, "company_id");
    if (auto name = string_member(body, "company_name")) {
        const auto trimmed = trim_white_space(*name);
        if (!trimmed.empty()) save.company_name = std::string(trimmed);
    }
    for (const auto& key : keys) {
        auto value = string_member(body, key.name);
        if (!value || (key.credential && trim_white_space(*value).empty())) continue;
        save.needs_admin = save.needs_admin || key.needs_admin;
        save.settings.emplace_back(&key, std::move(*value));
    }
    return save;
}

std::optional<std::string> logo_media_type(std::string_view content_type) {
    if (!is_header_text(content_type)) return std::nullopt;
    const auto type = trim_white_space(content_type.substr(0, content_type.find(';')));
    if (type != "image/png" && type != "image/jpeg") return std::nullopt;
    return std::string(type);
}

bool is_header_text(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

}  // namespace quorvane::branding
