#pragma once
// Start-up's look at the credentials stored in protected form: the credential
// settings and the connectors' credentials of every company. When the key in use
// does not open some of them (the database was moved without its key file, or
// QUORVANE_SECRET is not the one they were stored under), one WARN says how many
// and what is needed; nothing is changed and start-up goes on.
//
//   api::warn_of_unreadable_credentials(pool, key, key_file);
//
// Blocking: start-up runs it before the server serves.
#include <cstddef>
#include <filesystem>

#include "auth/secret.hpp"
#include "storage/error.hpp"

namespace quorvane::storage {
class Pool;
}

namespace quorvane::api {

// How many stored protected values `key` does not open.
storage::Result<std::size_t> count_unreadable_credentials(storage::Pool& pool, const auth::SecretKey& key);

// The WARN line when that count is not 0; a failed count is logged at WARN too.
// `key_file` is where this installation keeps its key.
void warn_of_unreadable_credentials(storage::Pool& pool, const auth::SecretKey& key,
                                    const std::filesystem::path& key_file);

}  // namespace quorvane::api
