/*
 * Keeps one fixed table of pointers to the setting declarations, which the listing hands out as a
 * view and the lookup searches. The pointers refer to constants with static storage, so results
 * stay valid for the whole run.
 */
#include "records/setting_catalogue.hpp"

#include <algorithm>
#include <array>

namespace quorvane::records {
namespace {

using namespace setting_keys;

// Change the size with the list: too many entries fail to compile, but too few leave null pointers
// at the end, which find_setting would dereference.
constexpr std::array<const SettingInfo*, 39> catalogue{
    &default_currency.info,
    &payment_term_days.info,
    &invoice_number_prefix.info,
    &legal_form.info,
    &vat_prices_include.info,
    &company_address.info,
    &company_postcode_city.info,
    &company_vat.info,
    &company_kvk.info,
    &company_iban.info,
    &company_email.info,
    &pdf_layout.info,
    &pdf_accent_color.info,
    &pdf_footer.info,
    &pdf_renderer.info,
    &nodl_url.info,
    &nodl_api_token.info,
    &ledger_enabled.info,
    &ledger_url.info,
    &ledger_api_token.info,
    &smtp_host.info,
    &smtp_port.info,
    &smtp_username.info,
    &smtp_password.info,
    &smtp_from_email.info,
    &smtp_from_name.info,
    &smtp_starttls.info,
    &scheduler_interval_secs.info,
    &recurring_auto.info,
    &dunning_auto.info,
    &payment_provider.info,
    &mollie_api_key.info,
    &stripe_api_key.info,
    &payment_return_url.info,
    &enable_quotes.info,
    &enable_orders.info,
    &webhook_url.info,
    &webhook_secret.info,
    &session_duration_hours.info,
};

}  // namespace

std::span<const SettingInfo* const> setting_catalogue() { return catalogue; }

const SettingInfo* find_setting(std::string_view key) {
    // Compares each entry's key exactly, letter case included, through the pointer; an unknown key
    // gives nullptr.
    const auto it = std::ranges::find(catalogue, key, &SettingInfo::key);
    return it == catalogue.end() ? nullptr : *it;
}

}  // namespace quorvane::records
