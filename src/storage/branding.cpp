/*
 * Reads and changes a company's name and stores or deletes its files, one SQL statement per call.
 * The name functions run on the caller's connection and so can take part in its transaction, while
 * the file functions are coroutines that hand their statement to the pool.
 */
#include "storage/branding.hpp"

#include "storage/pool.hpp"

namespace quorvane::storage {

Result<std::optional<std::string>> company_name(Connection& conn, std::string_view company_id) {
    auto row = conn.fetch_optional("SELECT name FROM companies WHERE id = ?1", {company_id});
    if (!row) return std::unexpected(row.error());
    // No such company is an empty optional, not an error; a NULL name would come back as an empty
    // string.
    if (!*row) return std::optional<std::string>{};
    return std::optional<std::string>((*row)->text(0));
}

Result<void> set_company_name(Connection& conn, std::string_view company_id, std::string_view name) {
    // An unknown id matches no row and still gives success.
    auto done = conn.execute("UPDATE companies SET name = ?2 WHERE id = ?1", {company_id, name});
    if (!done) return std::unexpected(done.error());
    return {};
}

// Pool jobs capture by reference: the coroutine frame outlives the job.
boost::asio::awaitable<Result<void>> put_company_asset(Pool& pool, std::string company_id, std::string name,
                                                       std::string mime, Blob data) {
    co_return co_await pool.run([&](Connection& conn) -> Result<void> {
        // The conflict target needs a unique key over company_id and name; `excluded` holds the
        // values that the refused insert carried.
        auto done = conn.execute(
            "INSERT INTO company_assets (company_id, name, mime, data, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, datetime('now')) ON CONFLICT(company_id, name) DO UPDATE SET "
            "mime = excluded.mime, data = excluded.data, updated_at = datetime('now')",
            {company_id, name, mime, data});
        if (!done) return std::unexpected(done.error());
        return {};
    });
}

boost::asio::awaitable<Result<void>> delete_company_asset(Pool& pool, std::string company_id, std::string name) {
    co_return co_await pool.run([&](Connection& conn) -> Result<void> {
        auto done = conn.execute("DELETE FROM company_assets WHERE company_id = ?1 AND name = ?2", {company_id, name});
        if (!done) return std::unexpected(done.error());
        return {};
    });
}

}  // namespace quorvane::storage
