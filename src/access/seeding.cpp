#include "access/seeding.hpp"

#include <cstring>
#include <system_error>

#include "access/company_store.hpp"
#include "access/store.hpp"
#include "auth/password.hpp"
#include "common/files.hpp"
#include "common/ids.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "storage/pool.hpp"

namespace quorvane::access {
namespace {

using storage::Connection;
using storage::Result;
using storage::StorageError;

constexpr std::string_view seeding_target = "quorvane";
constexpr std::size_t min_env_password_bytes = 8;

struct ChosenPassword {
    std::string text;
    bool generated;
};

ChosenPassword choose_password(const std::optional<std::string>& env_password) {
    if (env_password && is_valid_utf8(*env_password)) {
        if (env_password->size() >= min_env_password_bytes) return {*env_password, false};
        log::error(seeding_target,
                   "QUORVANE_ADMIN_PASSWORD is korter dan {} bytes en wordt niet gebruikt; er wordt een wachtwoord "
                   "gegenereerd",
                   min_env_password_bytes);
    }
    return {auth::generate_password(), true};
}

// Creates the file new (never over an existing one), readable by the owner only,
// and on disk before the administrator it names is stored.
Result<void> write_password_file(const std::filesystem::path& path, std::string_view password) {
    auto written = write_new_file(path, std::string(password) + "\n", FileAccess::owner_only);
    if (!written) return storage::storage_error(StorageError::Kind::other, std::strerror(written.error().code));
    return {};
}

Result<void> insert_admin(Connection& conn, std::string_view password_hash) {
    const User admin{.id = new_uuid_hex(),
                     .username = "admin",
                     .password_hash = std::string(password_hash),
                     .email = std::nullopt,
                     .active = true};
    auto job = [&](Connection& c) { return insert_user(c, admin, true); };
    return storage::in_transaction(conn, job);
}

}  // namespace

Result<void> seed_company(Connection& conn, std::string_view id, std::string_view name) {
    return insert_company_if_missing(conn, id, name);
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

}  // namespace quorvane::access
