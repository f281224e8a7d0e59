#include "integration/pos_store.hpp"

#include <fmt/format.h>

#include "common/try.hpp"
#include "storage/pool.hpp"
#include "storage/row_reader.hpp"

namespace quorvane::integration {
namespace {

using storage::Result;

// The columns of an open line; the rest of the row is the key and the bookkeeping.
constexpr std::string_view pos_line_columns = "external_ref, description, quantity, unit_price, vat";

Result<PosLine> pos_line_from_row(const storage::Row& row) {
    storage::RowReader read(row, "pos_transactions");
    PosLine line;
    line.external_ref = read.text("external_ref");
    line.description = read.text("description");
    line.quantity = read.text("quantity");
    line.unit_price = read.text("unit_price");
    line.vat = read.text("vat");
    QV_CHECK(read.status());
    return line;
}

}  // namespace

Result<std::vector<PosLine>> open_pos_lines(storage::Connection& conn, std::string_view company_id,
                                            std::string_view register_, std::string_view business_day) {
    static const std::string sql = fmt::format(
        "SELECT {} FROM pos_transactions WHERE company_id = ?1 AND register = ?2 AND business_day = ?3 "
        "AND invoice_id IS NULL ORDER BY created_at, external_ref",
        pos_line_columns);
    QV_TRY(const auto rows, conn.fetch_all(sql, {company_id, register_, business_day}));
    std::vector<PosLine> lines;
    lines.reserve(rows.size());
    for (const auto& row : rows) {
        QV_TRY(auto line, pos_line_from_row(row));
        lines.push_back(std::move(line));
    }
    return lines;
}

// Pool forms capture by reference (see counters.cpp).
boost::asio::awaitable<Result<std::vector<PosLine>>> open_pos_lines(storage::Pool& pool, std::string company_id,
                                                                    std::string register_, std::string business_day) {
    co_return co_await pool.run(
        [&](storage::Connection& conn) { return open_pos_lines(conn, company_id, register_, business_day); });
}

}  // namespace quorvane::integration
