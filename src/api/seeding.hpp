#pragma once
// What a working installation needs, added on every start when missing, each part
// by the area that owns its tables, in this order: companies "default" and
// "system" (access), the default settings (storage), the built-in dunning ladder
// of "default" (dunning), the mark of the invoices paid in full that lack it
// (invoicing), and a first administrator (access; not in single-user mode).
// Nothing existing is ever changed or removed.
//
//   if (auto seeded = api::seed_database(pool, {admin_password, database_dir, single_user}); !seeded) ...
//
// Blocking: start-up runs it before the server serves.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::storage {
class Pool;
}

namespace quorvane::api {

struct SeedingOptions {
    // QUORVANE_ADMIN_PASSWORD as read from the environment; std::nullopt when unset.
    std::optional<std::string> admin_password;
    // The database file's directory, where a generated administrator password is written.
    std::filesystem::path database_dir;
    // No users in single-user mode: no first administrator.
    bool single_user = false;
};

// A seeding step that failed: `message` names the step, `detail` is the cause.
struct SeedingFailure {
    std::string message;
    std::string detail;
};

// Runs the steps in order; the first that fails ends it. The ladder is seeded in a
// transaction of its own. The first administrator never fails the start: its
// outcome is logged.
std::expected<void, SeedingFailure> seed_database(storage::Pool& pool, const SeedingOptions& options);

}  // namespace quorvane::api
