#include "storage/seeding.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "auth/password.hpp"
#include "common/ids.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "dunning/rules.hpp"
#include "records/enumeration.hpp"
#include "storage/counters.hpp"
#include "storage/pool.hpp"

namespace quorvane::storage {
namespace {

constexpr std::string_view seeding_target = "quorvane";
constexpr std::size_t min_password_bytes = 8;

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

Result<void> as_void(const Result<std::int64_t>& done) {
    if (!done) return std::unexpected(done.error());
    return {};
}

struct ChosenPassword {
    std::string text;
    bool generated;
};

ChosenPassword choose_password(const std::optional<std::string>& env_password) {
    if (env_password && is_valid_utf8(*env_password)) {
        if (env_password->size() >= min_password_bytes) return {*env_password, false};
        log::error(seeding_target,
                   "QUORVANE_ADMIN_PASSWORD is korter dan {} bytes en wordt niet gebruikt; er wordt een wachtwoord "
                   "gegenereerd",
                   min_password_bytes);
    }
    return {auth::generate_password(), true};
}

// Creates the file new (never over an existing one), readable by the owner only.
Result<void> write_password_file(const std::filesystem::path& path, std::string_view password) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return storage_error(StorageError::Kind::other, std::strerror(errno));
    std::string content = std::string(password) + "\n";
    std::string_view rest = content;
    while (!rest.empty()) {
        auto n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::string reason = std::strerror(errno);
            ::close(fd);
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            return storage_error(StorageError::Kind::other, reason);
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::fsync(fd);
    ::close(fd);
    return {};
}

Result<void> insert_admin(Connection& conn, std::string_view password_hash) {
    auto job = [&](Connection& c) -> Result<void> {
        auto id = new_uuid_hex();
        if (auto done =
                c.execute("INSERT INTO users (id, username, password_hash, email, active) VALUES (?1, ?2, ?3, ?4, 1)",
                          {id, "admin", password_hash, nullptr});
            !done)
            return std::unexpected(done.error());
        if (auto done = c.execute("INSERT OR IGNORE INTO groups (id, name) VALUES ('admin', 'Admin')"); !done)
            return std::unexpected(done.error());
        return as_void(c.execute("INSERT OR IGNORE INTO user_groups (user_id, group_id) VALUES (?1, 'admin')", {id}));
    };
    return in_transaction(conn, job);
}

}  // namespace

std::span<const DefaultSetting> default_settings() { return settings_table; }

Result<void> ensure_company(Connection& conn, std::string_view id, std::string_view name) {
    return as_void(conn.execute("INSERT OR IGNORE INTO companies (id, name) VALUES (?1, ?2)", {id, name}));
}

boost::asio::awaitable<Result<void>> ensure_company(Pool& pool, std::string id, std::string name) {
    co_return co_await pool.run([&](Connection& conn) { return ensure_company(conn, id, name); });
}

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

Result<void> insert_default_dunning_levels(Connection& conn, std::string_view company_id) {
    for (const auto& level : dunning::default_dunning_levels(company_id)) {
        auto value = next_sequence_value(conn, company_id, counter_names::dunning_level);
        if (!value) return std::unexpected(value.error());
        auto done = conn.execute(
            "INSERT INTO dunning_levels (company_id, id, ordinal, name, days_after_due, cost_mode, fixed_amount, "
            "include_interest, interest_rate, active) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)",
            {level.company_id, zero_padded(*value, 4), level.ordinal, level.name, level.days_after_due,
             records::enum_text(level.cost_mode), level.fixed_amount.to_string(), level.include_interest,
             level.interest_rate.to_string(), level.active});
        if (!done) return std::unexpected(done.error());
    }
    return {};
}

Result<void> seed_dunning_defaults(Connection& conn, std::string_view company_id) {
    auto count = conn.fetch_one("SELECT COUNT(*) FROM dunning_levels WHERE company_id = ?1", {company_id});
    if (!count) return std::unexpected(count.error());
    if (count->integer(0) >= 1) return {};
    return insert_default_dunning_levels(conn, company_id);
}

boost::asio::awaitable<Result<void>> seed_dunning_defaults(Pool& pool, std::string company_id) {
    co_return co_await pool.transaction([&](Connection& conn) { return seed_dunning_defaults(conn, company_id); });
}

Result<std::int64_t> count_users(Connection& conn) {
    auto row = conn.fetch_one("SELECT COUNT(*) FROM users");
    if (!row) return std::unexpected(row.error());
    return row->integer(0);
}

void create_first_admin(Connection& conn, const FirstAdminOptions& options) {
    // A failed count is taken as an empty table; an existing "admin" then makes the
    // insert fail on the unique user name, and nothing is created.
    if (auto users = count_users(conn); users && *users != 0) return;

    auto password = choose_password(options.env_password);
    auto hash = auth::hash_password(password.text);
    if (!hash) {
        log::error(seeding_target, "Kon admin-wachtwoord niet hashen: {}", hash.error().message);
        return;
    }
    const auto file = options.database_dir / admin_password_file_name;
    if (password.generated) {
        if (auto written = write_password_file(file, password.text); !written) {
            log::error(seeding_target, "Kon admin-account niet aanmaken: wachtwoordbestand {} niet geschreven: {}",
                       file.string(), written.error().message);
            return;
        }
    }
    if (auto inserted = insert_admin(conn, *hash); !inserted) {
        std::error_code ignored;
        if (password.generated) std::filesystem::remove(file, ignored);
        log::error(seeding_target, "Kon admin-account niet aanmaken: {}", inserted.error().message);
        return;
    }
    if (password.generated)
        log::warn(seeding_target,
                  "Eerste start: admin-account aangemaakt — gebruiker 'admin', wachtwoord staat in {}. Wijzig dit na "
                  "inloggen.",
                  file.string());
    else
        log::warn(seeding_target,
                  "Eerste start: admin-account aangemaakt — gebruiker 'admin', wachtwoord uit "
                  "QUORVANE_ADMIN_PASSWORD. Wijzig dit na inloggen.");
}

boost::asio::awaitable<void> create_first_admin(Pool& pool, FirstAdminOptions options) {
    auto done = co_await pool.run([&](Connection& conn) -> Result<void> {
        create_first_admin(conn, options);
        return {};
    });
    if (!done) log::error(seeding_target, "Kon admin-account niet aanmaken: {}", done.error().message);
}

}  // namespace quorvane::storage
