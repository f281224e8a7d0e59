#pragma once
// Every setting the server knows, declared once: its key, its default, the
// description seeded with it, who may change it, what kind of text it holds and
// what a failed read means. Seeding, the branding's key table and every reader
// (storage/setting_reader.hpp) take them from here.
//
//   for (const auto* info : setting_catalogue()) if (info->branding) ...
//   QV_TRY(auto host, storage::read_setting(conn, company, setting_keys::smtp_host));
#include <span>
#include <string>
#include <string_view>

namespace quorvane::records {

enum class SettingKind {
    text,
    number,  // whole number as text; its reader decides what a bad text means
    flag,    // "true"/"false"; see setting_is_on in settings.hpp
    secret,  // stored protected with the installation key; shown only as has_<key>
};

// What a read that fails (the database cannot answer) means for the key.
enum class FailedRead {
    error,       // the read is an error: wrong supplier details or mail accounts must not pass
    as_default,  // the read gives the key's default: a switch stays as it is by default
};

struct SettingInfo {
    std::string_view key;
    std::string_view default_value;
    std::string_view description;  // seeded with the default for company "default"; none: not seeded
    bool seeded = false;
    bool branding = false;    // shown and saved through the branding
    bool admin_only = false;  // saved only by an administrator: an endpoint or a credential
    SettingKind kind = SettingKind::text;
    FailedRead failed_read = FailedRead::error;
};

// A key whose reader gives `Value` (std::string, or bool for a flag).
template <typename Value, FailedRead Failure>
struct Setting {
    SettingInfo info;
};

// Every key: the seeded ones in the order they are seeded, then the others.
std::span<const SettingInfo* const> setting_catalogue();

// The key named so, or none.
const SettingInfo* find_setting(std::string_view key);

namespace setting_keys {

using Text = Setting<std::string, FailedRead::error>;
using TextOrDefault = Setting<std::string, FailedRead::as_default>;
using Flag = Setting<bool, FailedRead::error>;
using Switch = Setting<bool, FailedRead::as_default>;

namespace detail {
constexpr SettingInfo seeded(std::string_view key, std::string_view default_value, std::string_view description,
                             SettingKind kind = SettingKind::text) {
    return {key, default_value, description, true, false, false, kind, FailedRead::error};
}
constexpr SettingInfo branding(SettingInfo info, bool admin_only = false, FailedRead failed = FailedRead::error) {
    info.branding = true;
    info.admin_only = admin_only || info.kind == SettingKind::secret;
    info.failed_read = failed;
    return info;
}
constexpr SettingInfo unseeded(std::string_view key, std::string_view default_value,
                               SettingKind kind = SettingKind::text) {
    return {key, default_value, {}, false, false, false, kind, FailedRead::error};
}
constexpr bool admin = true;
constexpr auto as_default = FailedRead::as_default;
}  // namespace detail

// Supplier details on the documents: a PDF or UBL file without the supplier's VAT
// id or IBAN must not pass for a complete one.
inline constexpr Text company_address{detail::branding(
    detail::seeded("company_address", "", "Supplier street address (shown on documents)"))};
inline constexpr Text company_postcode_city{detail::branding(
    detail::seeded("company_postcode_city", "", "Supplier postcode + city (shown on documents)"))};
inline constexpr Text company_vat{
    detail::branding(detail::seeded("company_vat", "", "Supplier VAT number (shown on documents)"))};
inline constexpr Text company_iban{
    detail::branding(detail::seeded("company_iban", "", "Supplier IBAN (shown on documents)"))};
inline constexpr Text company_email{
    detail::branding(detail::seeded("company_email", "", "Supplier e-mail (shown on documents)"))};

// The built-in PDF and the document engine: a failed read renders with the defaults.
inline constexpr TextOrDefault pdf_layout{detail::branding(
    detail::seeded("pdf_layout", "modern", "Invoice PDF layout: modern | klassiek | compact"), false,
    detail::as_default)};
inline constexpr TextOrDefault pdf_accent_color{detail::branding(
    detail::seeded("pdf_accent_color", "#2563EB", "Accent color (hex) for the built-in PDF"), false,
    detail::as_default)};
inline constexpr TextOrDefault pdf_footer{detail::branding(
    detail::seeded("pdf_footer", "", "Footer text shown at the bottom of the PDF"), false, detail::as_default)};
inline constexpr TextOrDefault pdf_renderer{detail::branding(
    detail::seeded("pdf_renderer", "builtin", "PDF engine: builtin | nodl"), false, detail::as_default)};
inline constexpr TextOrDefault nodl_url{detail::branding(
    detail::seeded("nodl_url", "http://127.0.0.1:8787", "nodl-serve base URL (external NODL document engine)"),
    detail::admin, detail::as_default)};
inline constexpr TextOrDefault nodl_api_token{detail::branding(
    detail::seeded("nodl_api_token", "", "Optional X-API-Token for nodl-serve", SettingKind::secret), detail::admin,
    detail::as_default)};

// The bookkeeping coupling.
inline constexpr Flag ledger_enabled{detail::branding(
    detail::seeded("ledger_enabled", "false", "Whether the Palomesh bookkeeping coupling is on", SettingKind::flag))};
inline constexpr Text ledger_url{
    detail::branding(detail::seeded("ledger_url", "", "Palomesh base URL (zolv-connect coupling)"), detail::admin)};
inline constexpr Text ledger_api_token{detail::branding(
    detail::seeded("ledger_api_token", "", "Palomesh API key (Bearer) for booking", SettingKind::secret))};

// The mail server.
inline constexpr Text smtp_host{
    detail::branding(detail::seeded("smtp_host", "", "SMTP host for sending e-mail (delivery)"), detail::admin)};
inline constexpr Text smtp_port{
    detail::branding(detail::seeded("smtp_port", "587", "SMTP port", SettingKind::number), detail::admin)};
inline constexpr Text smtp_username{
    detail::branding(detail::seeded("smtp_username", "", "SMTP username"), detail::admin)};
inline constexpr Text smtp_password{
    detail::branding(detail::seeded("smtp_password", "", "SMTP password", SettingKind::secret))};
inline constexpr Text smtp_from_email{
    detail::branding(detail::seeded("smtp_from_email", "", "From e-mail address"), detail::admin)};
inline constexpr Text smtp_from_name{
    detail::branding(detail::seeded("smtp_from_name", "", "From display name"), detail::admin)};
inline constexpr Flag smtp_starttls{detail::branding(
    detail::seeded("smtp_starttls", "true", "Use STARTTLS for SMTP", SettingKind::flag), detail::admin)};

// The scheduler and its jobs: a failed read leaves a job off and the interval as it is by default.
inline constexpr TextOrDefault scheduler_interval_secs{detail::branding(
    detail::seeded("scheduler_interval_secs", "3600", "Background scheduler interval in seconds",
                   SettingKind::number),
    false, detail::as_default)};
inline constexpr Switch recurring_auto{detail::branding(
    detail::seeded("recurring_auto", "false", "Let the scheduler generate due recurring invoices automatically",
                   SettingKind::flag),
    false, detail::as_default)};
inline constexpr Switch dunning_auto{detail::branding(
    detail::seeded("dunning_auto", "false", "Let the scheduler send due dunning automatically by e-mail",
                   SettingKind::flag),
    false, detail::as_default)};

// Which kinds of document the company writes besides invoices: a failed read leaves them on.
inline constexpr Switch enable_quotes{
    detail::branding(detail::unseeded("enable_quotes", "true", SettingKind::flag), false, detail::as_default)};
inline constexpr Switch enable_orders{
    detail::branding(detail::unseeded("enable_orders", "true", SettingKind::flag), false, detail::as_default)};

// Online payment.
inline constexpr Text payment_provider{detail::branding(
    detail::seeded("payment_provider", "none", "Online payment provider: none | mollie | stripe"), detail::admin)};
inline constexpr Text mollie_api_key{
    detail::branding(detail::seeded("mollie_api_key", "", "Mollie API key (encrypted at rest)", SettingKind::secret))};
inline constexpr Text stripe_api_key{
    detail::branding(detail::seeded("stripe_api_key", "", "Stripe API key (encrypted at rest)", SettingKind::secret))};
inline constexpr Text payment_return_url{detail::branding(
    detail::seeded("payment_return_url", "", "URL the customer returns to after paying"), detail::admin)};

// Outgoing webhooks: a failed read counts as no webhook.
inline constexpr TextOrDefault webhook_url{
    detail::branding(detail::unseeded("webhook_url", ""), detail::admin, detail::as_default)};
inline constexpr TextOrDefault webhook_secret{
    detail::branding(detail::unseeded("webhook_secret", "", SettingKind::secret), detail::admin, detail::as_default)};

inline constexpr Text company_kvk{detail::branding(detail::seeded("company_kvk", "", "Supplier KvK number (UBL)"))};

// Defaults for new documents.
inline constexpr Text default_currency{
    detail::seeded("default_currency", "EUR", "Default currency for new documents (ISO 4217)")};
inline constexpr Text payment_term_days{
    detail::seeded("payment_term_days", "30", "Default payment term in days", SettingKind::number)};
inline constexpr Text invoice_number_prefix{
    detail::seeded("invoice_number_prefix", "", "Optional prefix for invoice numbers")};
inline constexpr Text legal_form{detail::seeded("legal_form", "eenmanszaak", "Legal form of the company")};
inline constexpr Text vat_prices_include{detail::seeded(
    "vat_prices_include", "false", "Whether catalog prices are entered including VAT by default", SettingKind::flag)};

// Logins: the lifetime of a session, read from company "default".
inline constexpr Text session_duration_hours{detail::unseeded("session_duration_hours", "24", SettingKind::number)};

}  // namespace setting_keys

}  // namespace quorvane::records
