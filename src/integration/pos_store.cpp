/*
 * Keeps till lines in `pos_transactions` on a connection the caller supplies, so the caller
 * decides which calls share a transaction. A line enters by the insert without an invoice id, is
 * returned by the open read while that id is null, and drops out of it once the marking sets the
 * id. Company, register and external reference together address a line; the business day only
 * narrows the open read.
 */
#include "integration/pos_store.hpp"

#include <fmt/format.h>

#include "common/dates.hpp"
#include "common/ids.hpp"
#include "common/try.hpp"
#include "storage/stored_record.hpp"

// The columns of an open line; the rest of the row is the key and the bookkeeping.
template <>
struct quorvane::storage::Stored<quorvane::integration::PosLine> {
    using T = integration::PosLine;
    static constexpr std::string_view table = "pos_transactions";
    static constexpr std::size_t keys = 0;
    // The SELECT list and the INSERT columns both come from this tuple, so a column added here
    // changes both statements and has to exist in the table.
    static constexpr auto columns = std::tuple{
        column("external_ref", &T::external_ref),
        column("description", &T::description),
        column("quantity", &T::quantity),
        column("unit_price", &T::unit_price),
        column("vat", &T::vat),
    };
};

namespace quorvane::integration {
namespace {
using storage::Result;
}  // namespace

Result<std::vector<PosLine>> open_pos_lines(storage::Connection& conn, std::string_view company_id,
                                            std::string_view register_, std::string_view business_day) {
    static const std::string sql = fmt::format(
        "SELECT {} FROM pos_transactions WHERE company_id = ?1 AND register = ?2 AND business_day = ?3 "
        "AND invoice_id IS NULL ORDER BY created_at, external_ref",
        storage::column_list<PosLine>());
    return storage::read_rows<PosLine>(conn, sql, {company_id, register_, business_day});
}

Result<bool> pos_transaction_exists(storage::Connection& conn, std::string_view company_id, std::string_view register_,
                                    std::string_view external_ref) {
    static constexpr std::string_view sql =
        "SELECT 1 FROM pos_transactions WHERE company_id = ?1 AND register = ?2 AND external_ref = ?3";
    QV_TRY(const auto row, conn.fetch_optional(sql, {company_id, register_, external_ref}));
    return row.has_value();
}

Result<bool> insert_pos_transaction(storage::Connection& conn, std::string_view company_id,
                                    const NewPosTransaction& transaction) {
    // These five columns come first, so `params` must list their values in this same order before
    // append_params adds those of the line.
    static const std::string insert = storage::insert_sql<PosLine>(
        {"company_id", "id", "register", "business_day", "created_at"}, "INSERT OR IGNORE");
    storage::Params params{company_id, new_uuid_hex(), transaction.register_, transaction.business_day,
                           now_time_text()};
    storage::append_params(params, transaction.line);
    QV_TRY(const auto changed, conn.execute(insert, params));
    // OR IGNORE turns a clash with a unique key into zero changed rows instead of an error, which
    // is how a repeated line gives false.
    return changed > 0;
}

Result<void> mark_pos_lines_invoiced(storage::Connection& conn, std::string_view company_id, std::string_view register_,
                                     const std::vector<PosLine>& lines, std::string_view invoice_id) {
    static constexpr std::string_view update =
        "UPDATE pos_transactions SET invoice_id = ?4 WHERE company_id = ?1 AND register = ?2 AND external_ref = ?3 "
        "AND invoice_id IS NULL";
    // A line that got its invoice meanwhile matches no row and is passed over without an error. A
    // failing update ends the loop and leaves the earlier ones to the caller's transaction.
    for (const auto& line : lines)
        QV_CHECK(conn.execute(update, {company_id, register_, line.external_ref, invoice_id}));
    return {};
}

}  // namespace quorvane::integration
