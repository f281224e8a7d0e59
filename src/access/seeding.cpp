#include "access/seeding.hpp"

#include <optional>
#include <system_error>

#include "access/company_store.hpp"
#include "access/store.hpp"
#include "auth/password.hpp"
#include "common/files.hpp"
#include "common/ids.hpp"
#include "common/log.hpp"
#include "common/try.hpp"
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

// A generated password on its way to `initial-admin-password`: written whole to
// a new owner-only file beside that name first, renamed over the name only in the
// transaction that stores the administrator. A file or a link left at the name by
// an earlier database is replaced then, never followed.
struct PasswordFile {
    std::filesystem::path target;
    std::filesystem::path temporary;
    bool replaces_one = false;  // a file or a link stood at the name before
    bool renamed = false;
};

PasswordFile password_file_in(const std::filesystem::path& dir) {
    const auto target = dir / admin_password_file_name;
    return {.target = target, .temporary = temporary_beside(target)};
}

std::string not_written(const PasswordFile& file, const FileError& error) {
    return "wachtwoordbestand " + file.target.string() + " niet geschreven: " + describe(error);
}

Result<void> write_password_file(PasswordFile& file, std::string_view password) {
    auto written = write_new_file(file.temporary, std::string(password) + "\n", FileAccess::owner_only);
    if (!written) return storage::storage_error(StorageError::Kind::other, not_written(file, written.error()));
    std::error_code ignored;
    file.replaces_one =
        std::filesystem::symlink_status(file.target, ignored).type() != std::filesystem::file_type::not_found;
    return {};
}

Result<void> put_password_file_in_place(PasswordFile& file) {
    auto renamed = rename_file(file.temporary, file.target, ExistingTarget::replace);
    if (!renamed) return storage::storage_error(StorageError::Kind::other, not_written(file, renamed.error()));
    file.renamed = true;
    sync_directory(file.target.parent_path());
    return {};
}

// What a failed creation leaves of the file: nothing. An earlier file it already
// replaced is gone, but then the transaction failed only at its commit.
void remove_password_file(const PasswordFile& file) {
    std::error_code ignored;
    std::filesystem::remove(file.renamed ? file.target : file.temporary, ignored);
}

// The administrator and, for a generated password, its file's name in one
// transaction: an administrator is committed only with its password on disk.
Result<void> insert_admin(Connection& conn, std::string_view password_hash, std::optional<PasswordFile>& file) {
    const User admin{.id = new_uuid_hex(),
                     .username = "admin",
                     .password_hash = std::string(password_hash),
                     .email = std::nullopt,
                     .active = true};
    auto job = [&](Connection& c) -> Result<void> {
        QV_CHECK(insert_user(c, admin, true));
        if (file) QV_CHECK(put_password_file_in_place(*file));
        return {};
    };
    return storage::in_transaction(conn, job);
}

void log_created(const std::optional<PasswordFile>& file) {
    if (!file)
        log::warn(seeding_target,
                  "Eerste start: admin-account aangemaakt — gebruiker 'admin', wachtwoord uit "
                  "QUORVANE_ADMIN_PASSWORD. Wijzig dit na inloggen.");
    else if (file->replaces_one)
        log::warn(seeding_target,
                  "Eerste start: admin-account aangemaakt — gebruiker 'admin', wachtwoord staat in {}; het bestand "
                  "dat daar van een eerdere database stond, is vervangen. Wijzig dit na inloggen.",
                  file->target.string());
    else
        log::warn(seeding_target,
                  "Eerste start: admin-account aangemaakt — gebruiker 'admin', wachtwoord staat in {}. Wijzig dit na "
                  "inloggen.",
                  file->target.string());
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
    std::optional<PasswordFile> file;
    if (password.generated) {
        file = password_file_in(options.database_dir);
        if (auto written = write_password_file(*file, password.text); !written) {
            log::error(seeding_target, "Kon admin-account niet aanmaken: {}", written.error().message);
            return;
        }
    }
    if (auto inserted = insert_admin(conn, *hash, file); !inserted) {
        if (file) remove_password_file(*file);
        log::error(seeding_target, "Kon admin-account niet aanmaken: {}", inserted.error().message);
        return;
    }
    log_created(file);
}

}  // namespace quorvane::access
