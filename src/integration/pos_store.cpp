#include "integration/pos_store.hpp"

#include <fmt/format.h>

#include "common/dates.hpp"
#include "common/ids.hpp"
#include "common/try.hpp"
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

Result<bool> pos_transaction_exists(storage::Connection& conn, std::string_view company_id,
                                    std::string_view register_, std::string_view external_ref) {
    static constexpr std::string_view sql =
        "SELECT 1 FROM pos_transactions WHERE company_id = ?1 AND register = ?2 AND external_ref = ?3";
    QV_TRY(const auto row, conn.fetch_optional(sql, {company_id, register_, external_ref}));
    return row.has_value();
}

Result<bool> insert_pos_transaction(storage::Connection& conn, std::string_view company_id,
                                    const NewPosTransaction& transaction) {
    static constexpr std::string_view insert =
        "INSERT OR IGNORE INTO pos_transactions (company_id, id, register, business_day, external_ref, description, "
        "quantity, unit_price, vat, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
    const PosLine& line = transaction.line;
    QV_TRY(const auto changed,
           conn.execute(insert, {company_id, new_uuid_hex(), transaction.register_, transaction.business_day,
                                 line.external_ref, line.description, line.quantity, line.unit_price, line.vat,
                                 now_time_text()}));
    return changed > 0;
}

Result<void> mark_pos_lines_invoiced(storage::Connection& conn, std::string_view company_id,
                                     std::string_view register_, const std::vector<PosLine>& lines,
                                     std::string_view invoice_id) {
    static constexpr std::string_view update =
        "UPDATE pos_transactions SET invoice_id = ?4 WHERE company_id = ?1 AND register = ?2 AND external_ref = ?3 "
        "AND invoice_id IS NULL";
    for (const auto& line : lines) QV_CHECK(conn.execute(update, {company_id, register_, line.external_ref, invoice_id}));
    return {};
}

}  // namespace quorvane::integration
