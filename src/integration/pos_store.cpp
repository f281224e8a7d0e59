#include "integration/pos_store.hpp"

#include "storage/pool.hpp"

namespace quorvane::integration {

PosLine pos_transaction_from_row(const storage::Row& row) {
    return PosLine{row.text(0), row.text(1), row.text(2), row.text(3), row.text(4)};
}

storage::Result<std::vector<PosLine>> open_pos_lines(storage::Connection& conn, std::string_view company_id, std::string_view register_,
                                            std::string_view business_day) {
    auto rows = conn.fetch_all(
        "SELECT external_ref, description, quantity, unit_price, vat FROM pos_transactions "
        "WHERE company_id = ?1 AND register = ?2 AND business_day = ?3 AND invoice_id IS NULL "
        "ORDER BY created_at, external_ref",
        {company_id, register_, business_day});
    if (!rows) return std::unexpected(rows.error());
    std::vector<PosLine> lines;
    lines.reserve(rows->size());
    for (const auto& row : *rows) lines.push_back(pos_transaction_from_row(row));
    return lines;
}

// Pool forms capture by reference (see counters.cpp).
boost::asio::awaitable<storage::Result<std::vector<PosLine>>> open_pos_lines(storage::Pool& pool, std::string company_id,
                                                                    std::string register_, std::string business_day) {
    co_return co_await pool.run(
        [&](storage::Connection& conn) { return open_pos_lines(conn, company_id, register_, business_day); });
}

}  // namespace quorvane::integration
