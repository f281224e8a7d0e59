/*
 * Finds a document's id from its company and number with a single query. One form works on a
 * connection the caller already holds, the other borrows one from the pool and runs the first on
 * it.
 */
#include "invoicing/lookup_store.hpp"

#include "common/try.hpp"
#include "storage/pool.hpp"
#include "storage/row_reader.hpp"

namespace quorvane::invoicing {

storage::Result<std::optional<std::string>> find_invoice_id_by_number(storage::Connection& conn,
                                                                      std::string_view company_id,
                                                                      std::string_view number) {
    QV_TRY(const auto row, conn.fetch_optional("SELECT id FROM invoices WHERE company_id = ?1 AND number = ?2 LIMIT 1",
                                               {company_id, number}));
    // No match is a success holding an empty optional, so callers can tell an unknown number from
    // a storage error.
    if (!row) return std::optional<std::string>{};
    storage::RowReader read(*row, "invoices");
    auto id = read.text("id");
    // Reading the column reports no failure by itself; the status has to be checked before the id
    // is handed out.
    QV_CHECK(read.status());
    return std::optional<std::string>{std::move(id)};
}

// Pool forms capture by reference (see counters.cpp).
boost::asio::awaitable<storage::Result<std::optional<std::string>>> find_invoice_id_by_number(storage::Pool& pool,
                                                                                              std::string company_id,
                                                                                              std::string number) {
    // Awaiting here, instead of returning the pool's awaitable, keeps this coroutine's frame
    // alive, and with it the strings the lambda refers to.
    co_return co_await pool.read(
        [&](storage::Connection& conn) { return find_invoice_id_by_number(conn, company_id, number); });
}

}  // namespace quorvane::invoicing
