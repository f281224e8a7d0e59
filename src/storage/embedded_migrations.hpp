#pragma once
#include <string_view>
#include <vector>

namespace quorvane::storage {

// One migration script compiled into the binary; `id` is its file name without ".sql".
struct EmbeddedMigration {
    std::string_view id;
    std::string_view sql;
};

// Every migration under src/storage/migrations, in file-name order.
const std::vector<EmbeddedMigration>& embedded_migrations();

}  // namespace quorvane::storage
