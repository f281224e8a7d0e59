#pragma once
// What a working installation needs, added on every start when missing: the
// built-in companies, the default settings, the default dunning ladder and a
// first administrator. Nothing existing is ever changed or removed.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::storage {

class Pool;

struct DefaultSetting {
    std::string_view key;
    std::string_view value;
    std::string_view description;
};

// The 33 settings stored for company "default", in the order they are seeded.
std::span<const DefaultSetting> default_settings();

// INSERT OR IGNORE of one company row.
Result<void> ensure_company(Connection& conn, std::string_view id, std::string_view name);
boost::asio::awaitable<Result<void>> ensure_company(Pool& pool, std::string id, std::string name);

// Inserts the default settings that company "default" lacks, one statement each;
// the first failure ends it.
Result<void> seed_settings(Connection& conn);
boost::asio::awaitable<Result<void>> seed_settings(Pool& pool);

// Stores the built-in dunning ladder for `company_id`, drawing each level's id
// ("0001", ...) from the company's "dunning_level" counter. Holds no transaction:
// the caller runs it inside one (company creation does, with its company row).
Result<void> insert_default_dunning_levels(Connection& conn, std::string_view company_id);

// Gives the company the built-in ladder when it has no level at all. The Connection
// form expects the caller's transaction; the Pool form runs one of its own, so a
// failure never leaves half a ladder behind.
Result<void> seed_dunning_defaults(Connection& conn, std::string_view company_id);
boost::asio::awaitable<Result<void>> seed_dunning_defaults(Pool& pool, std::string company_id);

Result<std::int64_t> count_users(Connection& conn);

struct FirstAdminOptions {
    // QUORVANE_ADMIN_PASSWORD as read from the environment; std::nullopt when unset.
    // Not valid UTF-8 counts as unset; shorter than 8 bytes is refused.
    std::optional<std::string> env_password;
    // The database file's directory; a generated password is written to
    // `initial-admin-password` there (created new, owner-only), never to the log.
    std::filesystem::path database_dir;
};

inline constexpr std::string_view admin_password_file_name = "initial-admin-password";

// Creates user "admin" in group "Admin" when there is no user. Never fails:
// every outcome is a log event (target "quorvane").
void create_first_admin(Connection& conn, const FirstAdminOptions& options);
boost::asio::awaitable<void> create_first_admin(Pool& pool, FirstAdminOptions options);

}  // namespace quorvane::storage
