#include "branding/asset_store.hpp"

#include "storage/pool.hpp"

namespace quorvane::branding {

storage::Result<std::optional<CompanyAsset>> get_company_asset(storage::Connection& conn, std::string_view company_id,
                                                      std::string_view name) {
    auto row = conn.fetch_optional("SELECT mime, data FROM company_assets WHERE company_id = ?1 AND name = ?2",
                                   {company_id, name});
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<CompanyAsset>{};
    // Our own writes bind text and bytes; anything else is a damaged row, not a file.
    const auto* mime = std::get_if<std::string>(&(*row)->at(0));
    const auto* data = std::get_if<storage::Blob>(&(*row)->at(1));
    if (!mime || !data) return storage::storage_error(storage::StorageError::Kind::decode, "company_assets row is not (text, blob)");
    return CompanyAsset{*mime, *data};
}

// Pool forms capture by reference (see counters.cpp).
boost::asio::awaitable<storage::Result<std::optional<CompanyAsset>>> get_company_asset(storage::Pool& pool, std::string company_id,
                                                                              std::string name) {
    co_return co_await pool.run([&](storage::Connection& conn) { return get_company_asset(conn, company_id, name); });
}

// Pool jobs capture by reference: the coroutine frame outlives the job.
boost::asio::awaitable<storage::Result<void>> put_company_asset(storage::Pool& pool, std::string company_id, std::string name,
                                                       std::string mime, storage::Blob data) {
    co_return co_await pool.run([&](storage::Connection& conn) -> storage::Result<void> {
        auto done = conn.execute(
            "INSERT INTO company_assets (company_id, name, mime, data, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, datetime('now')) ON CONFLICT(company_id, name) DO UPDATE SET "
            "mime = excluded.mime, data = excluded.data, updated_at = datetime('now')",
            {company_id, name, mime, data});
        if (!done) return std::unexpected(done.error());
        return {};
    });
}

boost::asio::awaitable<storage::Result<void>> delete_company_asset(storage::Pool& pool, std::string company_id, std::string name) {
    co_return co_await pool.run([&](storage::Connection& conn) -> storage::Result<void> {
        auto done = conn.execute("DELETE FROM company_assets WHERE company_id = ?1 AND name = ?2", {company_id, name});
        if (!done) return std::unexpected(done.error());
        return {};
    });
}

}  // namespace quorvane::branding
