#pragma once
// What access adds on every start when it is missing: the built-in companies and
// a first administrator. Nothing existing is ever changed or removed. Start-up
// calls these in its order, among the other areas' seeding (api/seeding.hpp).
//
//   QV_CHECK(access::seed_company(conn, "default", "Mijn bedrijf"));
//   access::create_first_admin(conn, {env_password, database_dir});
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::access {

// Stores the company row unless a company has the id already; an existing row
// keeps its name.
storage::Result<void> seed_company(storage::Connection& conn, std::string_view id, std::string_view name);

struct FirstAdminOptions {
    // QUORVANE_ADMIN_PASSWORD as read from the environment; std::nullopt when unset.
    // Not valid UTF-8 counts as unset; shorter than 8 bytes is refused.
    std::optional<std::string> env_password;
    // The database file's directory; a generated password is written to
    // `initial-admin-password` there (a new owner-only file, which replaces one
    // left by an earlier database), never to the log.
    std::filesystem::path database_dir;
};

inline constexpr std::string_view admin_password_file_name = "initial-admin-password";

// Creates user "admin" in group "Admin" when there is no user: the user, the group,
// the membership and a generated password's file taking its name, in one
// transaction, so that no administrator is stored whose password nobody can read,
// and no password file is left behind when it fails. Never fails: every outcome
// is a log event (target "quorvane").
void create_first_admin(storage::Connection& conn, const FirstAdminOptions& options);

}  // namespace quorvane::access
