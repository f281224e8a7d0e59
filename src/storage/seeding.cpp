#include "storage/seeding.hpp"

#include <array>

#include "storage/pool.hpp"

namespace quorvane::storage {
namespace {

constexpr std::array<DefaultSetting, 34> settings_table{{
    {"default_currency", "EUR", "Default currency for new documents (ISO 4217)"},
    {"payment_term_days", "30", "Default payment term in days"},
    {"invoice_number_prefix", "", "Optional prefix for invoice numbers"},
    {"legal_form", "eenmanszaak", "Legal form of the company"},
    {"vat_prices_include", "false", "Whether catalog prices are entered including VAT by default"},
    {"company_address", "", "Supplier street address (shown on documents)"},
    {"company_postcode_city", "", "Supplier postcode + city (shown on documents)"},
    {"company_vat", "", "Supplier VAT number (shown on documents)"},
    {"company_kvk", "", "Supplier KvK number (UBL)"},
    {"company_iban", "", "Supplier IBAN (shown on documents)"},
    {"company_email", "", "Supplier e-mail (shown on documents)"},
    {"pdf_layout", "modern", "Invoice PDF layout: modern | klassiek | compact"},
    {"pdf_accent_color", "#2563EB", "Accent color (hex) for the built-in PDF"},
    {"pdf_footer", "", "Footer text shown at the bottom of the PDF"},
    {"pdf_renderer", "builtin", "PDF engine: builtin | nodl"},
    {"nodl_url", "http://127.0.0.1:8787", "nodl-serve base URL (external NODL document engine)"},
    {"nodl_api_token", "", "Optional X-API-Token for nodl-serve"},
    {"ledger_enabled", "false", "Whether the Palomesh bookkeeping coupling is on"},
    {"ledger_url", "", "Palomesh base URL (zolv-connect coupling)"},
    {"ledger_api_token", "", "Palomesh API key (Bearer) for booking"},
    {"smtp_host", "", "SMTP host for sending e-mail (delivery)"},
    {"smtp_port", "587", "SMTP port"},
    {"smtp_username", "", "SMTP username"},
    {"smtp_password", "", "SMTP password"},
    {"smtp_from_email", "", "From e-mail address"},
    {"smtp_from_name", "", "From display name"},
    {"smtp_starttls", "true", "Use STARTTLS for SMTP"},
    {"scheduler_interval_secs", "3600", "Background scheduler interval in seconds"},
    {"recurring_auto", "false", "Let the scheduler generate due recurring invoices automatically"},
    {"dunning_auto", "false", "Let the scheduler send due dunning automatically by e-mail"},
    {"payment_provider", "none", "Online payment provider: none | mollie | stripe"},
    {"mollie_api_key", "", "Mollie API key (encrypted at rest)"},
    {"stripe_api_key", "", "Stripe API key (encrypted at rest)"},
    {"payment_return_url", "", "URL the customer returns to after paying"},
}};

}  // namespace

std::span<const DefaultSetting> default_settings() { return settings_table; }

Result<void> seed_settings(Connection& conn) {
    for (const auto& s : settings_table) {
        auto done = conn.execute(
            "INSERT OR IGNORE INTO settings (company_id, key, value, description) VALUES ('default', ?1, ?2, ?3)",
            {s.key, s.value, s.description});
        if (!done) return std::unexpected(done.error());
    }
    return {};
}

boost::asio::awaitable<Result<void>> seed_settings(Pool& pool) {
    co_return co_await pool.run([](Connection& conn) { return seed_settings(conn); });
}

}  // namespace quorvane::storage
