#include "branding/store.hpp"

#include "storage/pool.hpp"

namespace quorvane::branding {

storage::Result<std::optional<std::string>> company_name(storage::Connection& conn, std::string_view company_id) {
    auto row = conn.fetch_optional("SELECT name FROM companies WHERE id = ?1", {company_id});
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<std::string>{};
    return std::optional<std::string>((*row)->text(0));
}

storage::Result<void> set_company_name(storage::Connection& conn, std::string_view company_id, std::string_view name) {
    auto done = conn.execute("UPDATE companies SET name = ?2 WHERE id = ?1", {company_id, name});
    if (!done) return std::unexpected(done.error());
    return {};
}

}  // namespace quorvane::branding
