/*
 * Reads and changes a company's display name, one SQL statement per call, on the connection the
 * caller passes, so that both can share its transaction.
 */
#include "branding/store.hpp"

#include "common/try.hpp"
#include "storage/row_reader.hpp"

namespace quorvane::branding {

storage::Result<std::optional<std::string>> company_name(storage::Connection& conn, std::string_view company_id) {
    QV_TRY(auto row, conn.fetch_optional("SELECT name FROM companies WHERE id = ?1", {company_id}));
    if (!row) return std::optional<std::string>{};
    storage::RowReader read(*row, "companies");
    auto name = read.text("name");
    // A column that cannot be read is reported through the reader's status, tested here before
    // `name` goes out.
    QV_CHECK(read.status());
    return std::optional<std::string>(std::move(name));
}

storage::Result<void> set_company_name(storage::Connection& conn, std::string_view company_id, std::string_view name) {
    QV_CHECK(conn.execute("UPDATE companies SET name = ?2 WHERE id = ?1", {company_id, name}));
    return {};
}

}  // namespace quorvane::branding
