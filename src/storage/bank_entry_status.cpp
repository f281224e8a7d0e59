/*
 * Sets the status and matched invoice of one bank line with a single UPDATE; the coroutine form
 * runs the connection form as a pool job, so both share one statement.
 */
#include "storage/bank_entry_status.hpp"

#include "storage/pool.hpp"

namespace quorvane::storage {

Result<void> set_bank_entry_status(Connection& conn, std::string_view company_id, std::string_view entry_id,
                                   std::string_view status, const std::optional<std::string>& matched_invoice_id) {
    auto done =
        conn.execute("UPDATE bank_entries SET status = ?3, matched_invoice_id = ?4 WHERE company_id = ?1 AND id = ?2",
                     {company_id, entry_id, status, matched_invoice_id});
    // The count of changed rows is dropped here, which is why an entry id under another company
    // passes as success too.
    if (!done) return std::unexpected(done.error());
    return {};
}

// Pool forms capture by reference (see counters.cpp).
boost::asio::awaitable<Result<void>> set_bank_entry_status(Pool& pool, std::string company_id, std::string entry_id,
                                                           std::string status,
                                                           std::optional<std::string> matched_invoice_id) {
    co_return co_await pool.run([&](Connection& conn) {
        return set_bank_entry_status(conn, company_id, entry_id, status, matched_invoice_id);
    });
}

}  // namespace quorvane::storage
