/*
 * Runs the seeding steps one by one on the pool, blocking, and returns at the first that fails,
 * with earlier steps left in place. Each step is a call into the area concerned, given a
 * connection by the pool. The first administrator comes last and has no influence on the result.
 */
#include "api/seeding.hpp"

#include "access/seeding.hpp"
#include "dunning/service.hpp"
#include "invoicing/service.hpp"
#include "storage/pool.hpp"
#include "storage/seeding.hpp"

namespace quorvane::api {
namespace {

using storage::Connection;

// Pairs the text that names the step with the storage error's own message.
std::unexpected<SeedingFailure> failed(std::string message, const storage::StorageError& error) {
    return std::unexpected(SeedingFailure{std::move(message), error.message});
}

}  // namespace

std::expected<void, SeedingFailure> seed_database(storage::Pool& pool, const SeedingOptions& options) {
    if (auto done = pool.run_sync([](Connection& c) { return access::seed_company(c, "default", "Mijn bedrijf"); });
        !done)
        return failed("kon default-administratie niet aanmaken", done.error());
    if (auto done = pool.run_sync([](Connection& c) { return access::seed_company(c, "system", "system"); }); !done)
        return failed("kon system-company niet aanmaken", done.error());
    if (auto done = pool.run_sync([](Connection& c) { return storage::seed_settings(c); }); !done)
        return failed("seed_settings mislukt", done.error());
    // The ladder goes through transaction_sync, so a failure partway does not leave some of its
    // levels behind.
    if (auto done = pool.transaction_sync([](Connection& c) { return dunning::seed_default_levels(c, "default"); });
        !done)
        return failed("seed_dunning_defaults mislukt", done.error());
    if (auto done = pool.transaction_sync([](Connection& c) { return invoicing::mark_settled_documents(c); }); !done)
        return failed("betaalde facturen markeren mislukt", done.error());
    if (!options.single_user) {
        // The lambda below may hold this by reference because run_sync has finished before it goes
        // out of scope.
        const access::FirstAdminOptions admin{options.admin_password, options.database_dir};
        (void)pool.run_sync([&](Connection& c) -> storage::Result<void> {
            // Followed by a plain success, so no outcome of this call reaches the caller.
            access::create_first_admin(c, admin);
            return {};
        });
    }
    return {};
}

}  // namespace quorvane::api
