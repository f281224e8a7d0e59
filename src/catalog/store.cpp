#include "catalog/store.hpp"

#include <algorithm>
#include <utility>

#include "catalog/export_rules.hpp"
#include "catalog/item_rules.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "records/enumeration.hpp"
#include "records/record_text_writer.hpp"
#include "storage/counters.hpp"
#include "storage/counted_rows.hpp"
#include "storage/items_text.hpp"
#include "storage/row_reader.hpp"

namespace quorvane::catalog {
namespace {

using records::CatalogItem;

// Every column the record holds, in the order of the SELECTs, the INSERT and
// item_params.
constexpr std::string_view columns = "company_id, id, kind, description, unit, unit_price, vat, price_includes_vat";

std::string select_from_items(std::string_view where) {
    return "SELECT " + std::string(columns) + " FROM catalog_items WHERE " + std::string(where);
}

// Rows written by another tool are read leniently: an unknown kind is a
// service, an unknown treatment standard, any flag but 0 true.
storage::Result<CatalogItem> catalog_item_from_row(const storage::Row& row) {
    storage::RowReader read(row, "catalog_items");
    CatalogItem item;
    item.company_id = read.text("company_id");
    item.id = read.text("id");
    item.kind = catalog::stored_item_kind(read.text("kind"));
    item.description = read.text("description");
    item.unit = read.opt_text("unit");
    item.unit_price = read.text("unit_price");
    item.vat = catalog::stored_vat(read.text("vat"));
    item.price_includes_vat = read.integer("price_includes_vat") != 0;
    QV_CHECK(read.status());
    return item;
}

// ?1 ... ?8 in the order of `columns`.
storage::Params item_params(const CatalogItem& item) {
    return {item.company_id, item.id,         records::enum_text(item.kind), item.description,
            item.unit,       item.unit_price, records::enum_text(item.vat),  item.price_includes_vat};
}

// The items of a search: ?1 the company, ?2 the search text (empty: all).
constexpr std::string_view search_where = "company_id = ?1 AND (?2 = '' OR description LIKE '%' || ?2 || '%')";

std::string_view search_text(const std::optional<std::string>& search) {
    return search ? trim_white_space(*search) : std::string_view{};
}

}  // namespace

storage::Result<std::optional<CatalogItem>> fetch_catalog_item(storage::Connection& conn, std::string_view company_id,
                                                               std::string_view id) {
    static const std::string sql = select_from_items("company_id = ?1 AND id = ?2");
    QV_TRY(auto row, conn.fetch_optional(sql, {company_id, id}));
    if (!row) return std::optional<CatalogItem>();
    QV_TRY(auto item, catalog_item_from_row(*row));
    return item;
}

storage::Result<std::vector<CatalogItem>> query_catalog_items(storage::Connection& conn, std::string_view company_id,
                                                              const std::optional<std::string>& search) {
    static const std::string sql = select_from_items(std::string(search_where) + " ORDER BY description");
    QV_TRY(auto rows, conn.fetch_all(sql, {company_id, search_text(search)}));
    std::vector<CatalogItem> found;
    found.reserve(rows.size());
    for (const auto& row : rows) {
        QV_TRY(auto item, catalog_item_from_row(row));
        found.push_back(std::move(item));
    }
    return found;
}

storage::Result<std::string> write_catalog_items_text(storage::Connection& conn, std::string_view company_id,
                                                      const std::optional<std::string>& search, TextBudget* budget) {
    static const std::string count_sql = "SELECT count(*) FROM catalog_items WHERE " + std::string(search_where);
    static const std::string sql = select_from_items(std::string(search_where) + " ORDER BY description");
    return storage::write_items_text(conn, count_sql, sql, {company_id, search_text(search)},
                                     [](const storage::Row& row) { return catalog_item_from_row(row); }, budget);
}

storage::Result<std::string> write_catalog_csv(storage::Connection& conn, std::string_view company_id,
                                               TextBudget* budget) {
    static const std::string count_sql = "SELECT count(*) FROM catalog_items WHERE " + std::string(search_where);
    static const std::string sql = select_from_items(std::string(search_where) + " ORDER BY description");
    CatalogCsv file(0, budget);
    QV_CHECK(storage::for_each_counted_row(
        conn, count_sql, sql, {company_id, std::string_view{}}, [&](std::size_t items) { file.expect(items); },
        [&](storage::Row&& row) -> storage::Result<void> {
            QV_TRY(const auto item, catalog_item_from_row(row));
            if (!file.add(item)) return storage::no_room_for_reply();
            return {};
        }));
    return std::move(file).finish();
}

storage::Result<std::int64_t> count_catalog_items(storage::Connection& conn, std::string_view company_id) {
    QV_TRY(auto row, conn.fetch_one("SELECT count(*) FROM catalog_items WHERE company_id = ?1", {company_id}));
    return row.integer(0);
}

storage::Result<void> insert_catalog_item(storage::Connection& conn, const CatalogItem& item) {
    static const std::string sql =
        "INSERT INTO catalog_items (" + std::string(columns) + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
    QV_CHECK(conn.execute(sql, item_params(item)));
    return {};
}

storage::Result<bool> update_catalog_item_row(storage::Connection& conn, const CatalogItem& item) {
    QV_TRY(auto changed,
           conn.execute("UPDATE catalog_items SET kind = ?3, description = ?4, unit = ?5, unit_price = ?6, "
                        "vat = ?7, price_includes_vat = ?8 WHERE company_id = ?1 AND id = ?2",
                        item_params(item)));
    return changed > 0;
}

storage::Result<bool> catalog_item_exists(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    QV_TRY(auto row,
           conn.fetch_optional("SELECT 1 FROM catalog_items WHERE company_id = ?1 AND id = ?2", {company_id, id}));
    return row.has_value();
}

storage::Result<void> delete_catalog_item_row(storage::Connection& conn, std::string_view company_id,
                                              std::string_view id) {
    QV_CHECK(conn.execute("DELETE FROM catalog_items WHERE company_id = ?1 AND id = ?2", {company_id, id}));
    return {};
}

storage::Result<std::string> next_catalog_id(storage::Connection& conn, std::string_view company_id) {
    QV_TRY(auto value, storage::next_sequence_value(conn, company_id, storage::counter_names::catalog));
    return catalog::catalog_id(value);
}

}  // namespace quorvane::catalog
