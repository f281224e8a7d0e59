/*
 * Reads and writes the catalogue rows of one company at a time, on a connection the caller
 * supplies. The Stored specialisation lists the table's columns once, and the statements that
 * carry whole items are built from that list, so records and rows share one column order. The
 * match key follows from the description but lies outside the list, so inserting and updating
 * write it as an extra step and fill_catalog_match_keys supplies it where it is NULL. List, text
 * and CSV output share one search condition and one order.
 */
#include "catalog/store.hpp"

#include <algorithm>
#include <utility>

#include "catalog/export_rules.hpp"
#include "catalog/import_rules.hpp"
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
    // Counts the leading columns that name a row, company_id and id, so these two must stay first
    // in the tuple below.
    static constexpr std::size_t keys = 2;
    // match_key is not listed: a CatalogItem never carries it, and code that writes a description
    // has to write the key as well.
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

// Pastes the condition into the statement as it stands, so it must be fixed SQL with placeholders,
// and values belong in the parameters. The condition comes last, which lets callers append an
// ORDER BY to it.
std::string select_from_items(std::string_view where) {
    return "SELECT " + storage::column_list<CatalogItem>() + " FROM catalog_items WHERE " + std::string(where);
}

// The items of a search: ?1 the company, ?2 the search text (empty: all).
constexpr std::string_view search_where = "company_id = ?1 AND (?2 = '' OR description LIKE '%' || ?2 || '%')";

// No search and a search of nothing but white space both become the empty text, which search_where
// takes as all items. The result is a view, so the caller's string has to live until the query has
// run.
std::string_view search_text(const std::optional<std::string>& search) {
    return search ? trim_white_space(*search) : std::string_view{};
}

}  // namespace

storage::Result<std::optional<CatalogItem>> get_catalog_item(storage::Connection& conn, std::string_view company_id,
                                                             std::string_view id) {
    // Built on the first call and reused by later ones; C++ initialises a local static once, even
    // when several threads arrive together.
    static const std::string sql = select_from_items("company_id = ?1 AND id = ?2");
    return storage::read_row<CatalogItem>(conn, sql, {company_id, id});
}

storage::Result<std::vector<CatalogItem>> list_catalog_items(storage::Connection& conn, std::string_view company_id,
                                                             const std::optional<std::string>& search) {
    static const std::string sql = select_from_items(std::string(search_where) + " ORDER BY description");
    return storage::read_rows<CatalogItem>(conn, sql, {company_id, search_text(search)});
}

// Uses the condition and order of list_catalog_items, but writes the rows as text within `budget`
// instead of collecting records.
storage::Result<WholeText> list_catalog_items_text(storage::Connection& conn, std::string_view company_id,
                                                   const std::optional<std::string>& search, TextBudget* budget,
                                                   std::int64_t expected) {
    static const std::string sql = select_from_items(std::string(search_where) + " ORDER BY description");
    return storage::write_items_text<CatalogItem>(conn, sql, {company_id, search_text(search)}, expected, budget);
}

// Counts the rows first so that the file can make its room once, then adds them one by one. Both
// statements use search_where with the same parameters, the empty search text selecting the
// company's whole catalogue, so the count is for the rows that follow.
storage::Result<WholeText> catalog_csv_text(storage::Connection& conn, std::string_view company_id,
                                            TextBudget* budget) {
    static const std::string count_sql = "SELECT count(*) FROM catalog_items WHERE " + std::string(search_where);
    static const std::string sql = select_from_items(std::string(search_where) + " ORDER BY description");
    CatalogCsv file(0, budget);
    QV_CHECK(storage::for_each_counted_row(
        conn, count_sql, sql, {company_id, std::string_view{}}, [&](std::size_t items) { file.expect(items); },
        [&](storage::Row&& row) -> storage::Result<void> {
            QV_TRY(const auto item, storage::record_from_row<CatalogItem>(row));
            // A refused row means the budget has no room; returning the error here ends the loop
            // instead of reading rows for a dropped file.
            if (!file.add(item)) return storage::no_room_for_reply();
            return {};
        }));
    // Finishing can still be refused for lack of room, so its outcome goes through whole_reply and
    // is not assumed to be a text.
    return storage::whole_reply(std::move(file).finish());
}

// count(*) yields one row even when nothing matches, so a company without items gives 0 and not a
// missing row.
storage::Result<std::int64_t> count_catalog_items(storage::Connection& conn, std::string_view company_id) {
    QV_TRY(auto row, conn.fetch_one("SELECT count(*) FROM catalog_items WHERE company_id = ?1", {company_id}));
    return row.integer(0);
}

namespace {

// Writes the match key of the item's description into its row.
storage::Result<void> store_match_key(storage::Connection& conn, std::string_view company_id, std::string_view id,
                                      std::string_view description) {
    QV_CHECK(conn.execute("UPDATE catalog_items SET match_key = ?3 WHERE company_id = ?1 AND id = ?2",
                          {company_id, id, match_key(description)}));
    return {};
}

}  // namespace

storage::Result<void> insert_catalog_item(storage::Connection& conn, const CatalogItem& item) {
    static const std::string sql = storage::insert_sql<CatalogItem>({"match_key"});
    // The key goes in ahead of the item's own values because insert_sql is given match_key as an
    // extra column; swapping the two steps would shift every value to another column.
    storage::Params params{match_key(item.description)};
    storage::append_params(params, item);
    QV_CHECK(conn.execute(sql, params));
    return {};
}

storage::Result<bool> update_catalog_item_row(storage::Connection& conn, const CatalogItem& item) {
    static const std::string sql = storage::update_sql<CatalogItem>();
    QV_TRY(auto changed, conn.execute(sql, storage::update_params_of(item)));
    // No row has this company and id, so there is nothing to write a key for.
    if (changed == 0) return false;
    // Until this second statement has run, the row holds the new description beside the old key; a
    // transaction of the caller is what makes the two one change.
    QV_CHECK(store_match_key(conn, item.company_id, item.id, item.description));
    return true;
}

// INDEXED BY is a demand, not a hint: SQLite refuses the statement when idx_catalog_match is
// missing or unusable, so renaming or dropping that index breaks this lookup. Between equal
// descriptions the higher rowid wins.
storage::Result<std::optional<CatalogItem>> find_catalog_item_by_key(storage::Connection& conn,
                                                                     std::string_view company_id,
                                                                     std::string_view key) {
    // Of several items with one key, the last in the list's order (by description).
    // Named, as the planner would otherwise read the company's items backwards
    // along idx_catalog_desc for that order: a scan of the whole catalogue a row.
    static const std::string sql = "SELECT " + storage::column_list<CatalogItem>() +
                                   " FROM catalog_items INDEXED BY idx_catalog_match WHERE company_id = ?1 AND "
                                   "match_key = ?2 ORDER BY description DESC, rowid DESC LIMIT 1";
    return storage::read_row<CatalogItem>(conn, sql, {company_id, key});
}

// Each key written takes its row out of the IS NULL set, so repeated calls move forward. With 250
// such rows and `most` at 100, three calls answer 100, 100 and 50, and the last, being below
// `most`, tells the caller to stop.
storage::Result<std::size_t> fill_catalog_match_keys(storage::Connection& conn, std::string_view company_id,
                                                     std::size_t most) {
    // All rows are fetched before the first update, so no update changes the set that a running
    // SELECT is still walking through.
    QV_TRY(auto rows, conn.fetch_all("SELECT id, description FROM catalog_items "
                                     "WHERE company_id = ?1 AND match_key IS NULL LIMIT ?2",
                                     {company_id, static_cast<std::int64_t>(most)}));
    for (const auto& row : rows) QV_CHECK(store_match_key(conn, company_id, row.text(0), row.text(1)));
    return rows.size();
}

storage::Result<bool> catalog_item_exists(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    QV_TRY(auto row,
           conn.fetch_optional("SELECT 1 FROM catalog_items WHERE company_id = ?1 AND id = ?2", {company_id, id}));
    return row.has_value();
}

storage::Result<void> delete_catalog_item(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    // The number of deleted rows is not looked at, so an id that does not exist is a success too.
    QV_CHECK(conn.execute("DELETE FROM catalog_items WHERE company_id = ?1 AND id = ?2", {company_id, id}));
    return {};
}

// The number comes from the company's counter and not from the highest id in the table;
// catalog_items is not read here.
storage::Result<std::string> next_catalog_id(storage::Connection& conn, std::string_view company_id) {
    QV_TRY(auto value, storage::next_sequence_value(conn, company_id, storage::counter_names::catalog));
    return catalog::catalog_id(value);
}

}  // namespace quorvane::catalog
