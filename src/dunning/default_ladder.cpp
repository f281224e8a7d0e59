// The built-in ladder a company starts with, stored when it has no level.
#include "common/try.hpp"
#include "dunning/rules.hpp"
#include "dunning/service.hpp"
#include "dunning/store.hpp"

namespace quorvane::dunning {

storage::Result<void> seed_default_levels(storage::Connection& conn, std::string_view company_id) {
    QV_TRY(const bool has_levels, has_dunning_levels(conn, company_id));
    if (has_levels) return {};
    // The company has no level, so every one is a new row.
    for (auto level : default_dunning_levels(company_id)) {
        QV_TRY(level.id, next_dunning_level_id(conn, company_id));
        QV_CHECK(upsert_dunning_level(conn, level));
    }
    return {};
}

}  // namespace quorvane::dunning
