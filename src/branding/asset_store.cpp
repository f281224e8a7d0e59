#include "branding/asset_store.hpp"

#include "common/try.hpp"
#include "storage/row_reader.hpp"

namespace quorvane::branding {
namespace {

// The columns of a file, after the key (company_id, name), in the order of the
// SELECT, the INSERT and its parameters.
constexpr std::string_view columns = "mime, data";

}  // namespace

storage::Result<std::optional<CompanyAsset>> company_asset(storage::Connection& conn, std::string_view company_id,
                                                           std::string_view name) {
    static const std::string sql =
        "SELECT " + std::string(columns) + " FROM company_assets WHERE company_id = ?1 AND name = ?2";
    QV_TRY(auto row, conn.fetch_optional(sql, {company_id, name}));
    if (!row) return std::optional<CompanyAsset>{};
    // Our own writes bind text and bytes; anything else is a damaged row, not a file.
    storage::RowReader read(*row, "company_assets");
    CompanyAsset asset;
    asset.mime = read.text("mime");
    asset.data = read.blob("data");
    QV_CHECK(read.status());
    return asset;
}

storage::Result<void> put_company_asset(storage::Connection& conn, std::string_view company_id, std::string_view name,
                                        std::string_view mime, std::string_view data) {
    static const std::string sql = "INSERT INTO company_assets (company_id, name, " + std::string(columns) +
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
