/*
 * Maps a row of `company_assets` to CompanyAsset and holds the SQL that reads, replaces and
 * deletes it by company and name. The column list declared for the mapping is also spliced into
 * the SELECT and INSERT texts, so the two cannot name different columns.
 */
#include "branding/asset_store.hpp"

#include "common/try.hpp"
#include "storage/stored_record.hpp"

// A file's columns, after its key (company_id, name). Our own writes bind text
// and bytes; anything else is a damaged row, not a file.
template <>
struct quorvane::storage::Stored<quorvane::branding::CompanyAsset> {
    using T = branding::CompanyAsset;
    static constexpr std::string_view table = "company_assets";
    static constexpr std::size_t keys = 0;
    // The order matters beyond reading: put_company_asset binds mime as ?3 and data as ?4 to this
    // same list. Swapping the two here would store each value in the other's column.
    static constexpr auto columns = std::tuple{column("mime", &T::mime), column("data", &T::data)};
};

namespace quorvane::branding {

storage::Result<std::optional<CompanyAsset>> company_asset(storage::Connection& conn, std::string_view company_id,
                                                           std::string_view name) {
    static const std::string sql =
        "SELECT " + storage::column_list<CompanyAsset>() + " FROM company_assets WHERE company_id = ?1 AND name = ?2";
    return storage::read_row<CompanyAsset>(conn, sql, {company_id, name});
}

storage::Result<void> put_company_asset(storage::Connection& conn, std::string_view company_id, std::string_view name,
                                        std::string_view mime, std::string_view data) {
    // A second upload under the same name updates the existing row. SQLite accepts this conflict
    // clause only if the table has a unique key on exactly (company_id, name).
    static const std::string sql = "INSERT INTO company_assets (company_id, name, " +
                                   storage::column_list<CompanyAsset>() +
                                   ", updated_at) VALUES (?1, ?2, ?3, ?4, datetime('now')) "
                                   "ON CONFLICT(company_id, name) DO UPDATE SET "
                                   "mime = excluded.mime, data = excluded.data, updated_at = datetime('now')";
    QV_CHECK(conn.execute(sql, {company_id, name, mime, storage::BlobView{data}}));
    return {};
}

storage::Result<void> delete_company_asset(storage::Connection& conn, std::string_view company_id,
                                           std::string_view name) {
    QV_CHECK(conn.execute("DELETE FROM company_assets WHERE company_id = ?1 AND name = ?2", {company_id, name}));
    return {};
}

}  // namespace quorvane::branding
