/*
 * Counts the stored values that the key in use fails to open and logs one line when there are any.
 * The count covers two sources, settings and connector credentials, read in one run on the same
 * connection. The log line gives the number and the key file's path, not the values.
 */
#include "api/stored_credentials.hpp"

#include <algorithm>

#include "common/log.hpp"
#include "common/try.hpp"
#include "connectors/service.hpp"
#include "storage/pool.hpp"
#include "storage/settings.hpp"

namespace quorvane::api {
namespace {

constexpr std::string_view log_target = "quorvane";

// Tries to open each value and keeps only whether that worked; the opened text is dropped at once.
std::size_t unreadable(const auth::SecretKey& key, const std::vector<std::string>& values) {
    return static_cast<std::size_t>(std::ranges::count_if(
        values, [&](const std::string& value) { return !auth::open_stored_secret(key, value).has_value(); }));
}

}  // namespace

storage::Result<std::size_t> count_unreadable_credentials(storage::Pool& pool, const auth::SecretKey& key) {
    return pool.run_sync([&](storage::Connection& conn) -> storage::Result<std::size_t> {
        // An error from either read ends the count and is returned, so a partial number is not
        // mistaken for the whole.
        QV_TRY(const auto settings, storage::protected_setting_values(conn));
        QV_TRY(const auto credentials, connectors::protected_credentials(conn));
        // For example, 1 unreadable setting and 2 unreadable connector credentials give 3.
        return unreadable(key, settings) + unreadable(key, credentials);
    });
}

void warn_of_unreadable_credentials(storage::Pool& pool, const auth::SecretKey& key,
                                    const std::filesystem::path& key_file) {
    auto count = count_unreadable_credentials(pool, key);
    // A failed count is not the same as 0: it gets its own warning, and start-up continues.
    if (!count) {
        log::warn(log_target, "stored credentials not checked against the key: {}", count.error().message);
        return;
    }
    if (*count == 0) return;
    log::warn(log_target,
              "{} stored credential(s) cannot be opened with the key in use; nothing is sent with them until the "
              "server runs with the key they were stored under: this installation's key file ({}) or its "
              "QUORVANE_SECRET",
              *count, key_file.string());
}

}  // namespace quorvane::api
