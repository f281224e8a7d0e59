#include "catalog/store.hpp"

#include <algorithm>
#include <utility>

#include "catalog/export_rules.hpp"
#include "catalog/item_rules.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "records/record_text_writer.hpp"
#include "storage/counted_rows.hpp"
#include "storage/counters.hpp"
#include "storage/items_text.hpp"
#include "storage/stored_record.hpp"

// An item's columns, in the table's order. Rows written by another tool are read
// leniently: an unknown kind is a service, an unknown treatment standard, any
// flag but 0 true.
template <>
struct quorvane::storage::Stored<quorvane::records::CatalogItem> {
    using T = records::CatalogItem;
    static constexpr std::string_view table = "catalog_items";
    static constexpr std::size_t keys = 2;
    static constexpr auto columns = std::tuple{
        column("company_id", &T::company_id),
        column("id", &T::id),
        column("kind", &T::kind, catalog::stored_item_kind),
        column("description", &T::description),
        column("unit", &T::unit),
        column("unit_price", &T::unit_price),
        column("vat", &T::vat, catalog::stored_vat),
        column("price_includes_vat", &T::price_includes_vat),
    };
};

namespace quorvane::catalog {
namespace {

using records::CatalogItem;

std::string select_from_items(std::string_view where) {
    return "SELECT " + storage::column_list<CatalogItem>() + " FROM catalog_items WHERE " + std::string(where);
}

// The items of a search: ?1 the company, ?2 the search text (empty: all).
constexpr std::string_view search_where = "company_id = ?1 AND (?2 = '' OR description LIKE '%' || ?2 || '%')";

std::string_view search_text(const std::optional<std::string>& search) {
    return search ? trim_white_space(*search) : std::string_view{};
}

}  // namespace

storage::Result<std::optional<CatalogItem>> get_catalog_item(storage::Connection& conn, std::string_view company_id,
                                                             std::string_view id) {
    static const std::string sql = select_from_items("company_id = ?1 AND id = ?2");
    return storage::read_row<CatalogItem>(conn, sql, {company_id, id});
}

storage::Result<std::vector<CatalogItem>> list_catalog_items(storage::Connection& conn, std::string_view company_id,
                                                             const std::optional<std::string>& search) {
    static const std::string sql = select_from_items(std::string(search_where) + " ORDER BY description");
    return storage::read_rows<CatalogItem>(conn, sql, {company_id, search_text(search)});
}

storage::Result<std::string> list_catalog_items_text(storage::Connection& conn, std::string_view company_id,
                                                     const std::optional<std::string>& search, TextBudget* budget,
                                                     std::int64_t expected) {
    static const std::string sql = select_from_items(std::string(search_where) + " ORDER BY description");
    return storage::write_items_text<CatalogItem>(conn, sql, {company_id, search_text(search)}, expected, budget);
}

storage::Result<std::string> catalog_csv_text(storage::Connection& conn, std::string_view company_id,
                                              TextBudget* budget) {
    static const std::string count_sql = "SELECT count(*) FROM catalog_items WHERE " + std::string(search_where);
    static const std::string sql = select_from_items(std::string(search_where) + " ORDER BY description");
    CatalogCsv file(0, budget);
    QV_CHECK(storage::for_each_counted_row(
        conn, count_sql, sql, {company_id, std::string_view{}}, [&](std::size_t items) { file.expect(items); },
        [&](storage::Row&& row) -> storage::Result<void> {
            QV_TRY(const auto item, storage::record_from_row<CatalogItem>(row));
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
    static const std::string sql = storage::insert_sql<CatalogItem>();
    QV_CHECK(conn.execute(sql, storage::params_of(item)));
    return {};
}

storage::Result<bool> update_catalog_item_row(storage::Connection& conn, const CatalogItem& item) {
    static const std::string sql = storage::update_sql<CatalogItem>();
    QV_TRY(auto changed, conn.execute(sql, storage::update_params_of(item)));
    return changed > 0;
}

storage::Result<bool> catalog_item_exists(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    QV_TRY(auto row,
           conn.fetch_optional("SELECT 1 FROM catalog_items WHERE company_id = ?1 AND id = ?2", {company_id, id}));
    return row.has_value();
}

storage::Result<void> delete_catalog_item(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    QV_CHECK(conn.execute("DELETE FROM catalog_items WHERE company_id = ?1 AND id = ?2", {company_id, id}));
    return {};
}

storage::Result<std::string> next_catalog_id(storage::Connection& conn, std::string_view company_id) {
    QV_TRY(auto value, storage::next_sequence_value(conn, company_id, storage::counter_names::catalog));
    return catalog::catalog_id(value);
}

}  // namespace quorvane::catalog
