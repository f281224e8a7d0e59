#include "catalog/store.hpp"

#include <utility>

#include "catalog/item_rules.hpp"
#include "common/white_space.hpp"
#include "records/enumeration.hpp"
#include "storage/counters.hpp"
#include "storage/pool.hpp"

namespace quorvane::catalog {
namespace {

using records::CatalogItem;

constexpr std::string_view columns = "company_id, id, kind, description, unit, unit_price, vat, price_includes_vat";

// Column positions of `columns`.
namespace col {
enum : std::size_t { company_id, id, kind, description, unit, unit_price, vat, price_includes_vat };
}  // namespace col

std::string select_from_items(std::string_view where) {
    return "SELECT " + std::string(columns) + " FROM catalog_items WHERE " + std::string(where);
}

// Rows written by another tool are read leniently: an unknown kind is a
// service, an unknown treatment standard, any flag but 0 true.
CatalogItem catalog_item_from_row(const storage::Row& row) {
    return CatalogItem{
        .company_id = row.text(col::company_id),
        .id = row.text(col::id),
        .kind = catalog::stored_item_kind(row.text(col::kind)),
        .description = row.text(col::description),
        .unit = row.opt_text(col::unit),
        .unit_price = row.text(col::unit_price),
        .vat = catalog::stored_vat(row.text(col::vat)),
        .price_includes_vat = row.integer(col::price_includes_vat) != 0,
    };
}

// ?1 ... ?8 in the order of `columns`.
storage::Params item_params(const CatalogItem& item) {
    return {item.company_id, item.id,         records::enum_text(item.kind), item.description,
            item.unit,       item.unit_price, records::enum_text(item.vat),  item.price_includes_vat};
}

}  // namespace

// The pool forms capture by reference: their parameters live in the coroutine
// frame until the job has answered (see counters.cpp).

storage::Result<std::optional<CatalogItem>> fetch_catalog_item(storage::Connection& conn, std::string_view company_id,
                                                      std::string_view id) {
    static const std::string sql = select_from_items("company_id = ?1 AND id = ?2");
    auto row = conn.fetch_optional(sql, {company_id, id});
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<CatalogItem>();
    return catalog_item_from_row(**row);
}

boost::asio::awaitable<storage::Result<std::optional<CatalogItem>>> fetch_catalog_item(storage::Pool& pool, std::string company_id,
                                                                              std::string id) {
    co_return co_await pool.run([&](storage::Connection& conn) { return fetch_catalog_item(conn, company_id, id); });
}

storage::Result<std::vector<CatalogItem>> query_catalog_items(storage::Connection& conn, std::string_view company_id,
                                                     const std::optional<std::string>& search) {
    static const std::string sql =
        select_from_items("company_id = ?1 AND (?2 = '' OR description LIKE '%' || ?2 || '%') ORDER BY description");
    const std::string_view text = search ? trim_white_space(*search) : std::string_view{};
    auto rows = conn.fetch_all(sql, {company_id, text});
    if (!rows) return std::unexpected(rows.error());
    std::vector<CatalogItem> found;
    found.reserve(rows->size());
    for (const auto& row : *rows) found.push_back(catalog_item_from_row(row));
    return found;
}

boost::asio::awaitable<storage::Result<std::vector<CatalogItem>>> query_catalog_items(storage::Pool& pool, std::string company_id,
                                                                             std::optional<std::string> search) {
    co_return co_await pool.run([&](storage::Connection& conn) { return query_catalog_items(conn, company_id, search); });
}

storage::Result<void> insert_catalog_item(storage::Connection& conn, const CatalogItem& item) {
    static const std::string sql =
        "INSERT INTO catalog_items (" + std::string(columns) + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
    auto done = conn.execute(sql, item_params(item));
    if (!done) return std::unexpected(done.error());
    return {};
}

boost::asio::awaitable<storage::Result<void>> insert_catalog_item(storage::Pool& pool, CatalogItem item) {
    co_return co_await pool.run([&](storage::Connection& conn) { return insert_catalog_item(conn, item); });
}

boost::asio::awaitable<storage::Result<bool>> insert_catalog_item_if_free(storage::Pool& pool, CatalogItem item) {
    co_return co_await pool.transaction([&](storage::Connection& conn) -> storage::Result<bool> {
        auto taken = catalog_item_exists(conn, item.company_id, item.id);
        if (!taken) return std::unexpected(taken.error());
        if (*taken) return false;
        if (auto done = insert_catalog_item(conn, item); !done) return std::unexpected(done.error());
        return true;
    });
}

storage::Result<bool> update_catalog_item_row(storage::Connection& conn, const CatalogItem& item) {
    auto changed = conn.execute(
        "UPDATE catalog_items SET kind = ?3, description = ?4, unit = ?5, unit_price = ?6, vat = ?7, "
        "price_includes_vat = ?8 WHERE company_id = ?1 AND id = ?2",
        item_params(item));
    if (!changed) return std::unexpected(changed.error());
    return *changed > 0;
}

boost::asio::awaitable<storage::Result<bool>> update_catalog_item_row(storage::Pool& pool, CatalogItem item) {
    co_return co_await pool.run([&](storage::Connection& conn) { return update_catalog_item_row(conn, item); });
}

storage::Result<bool> catalog_item_exists(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    auto row = conn.fetch_optional("SELECT 1 FROM catalog_items WHERE company_id = ?1 AND id = ?2", {company_id, id});
    if (!row) return std::unexpected(row.error());
    return row->has_value();
}

storage::Result<void> delete_catalog_item_row(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    auto done = conn.execute("DELETE FROM catalog_items WHERE company_id = ?1 AND id = ?2", {company_id, id});
    if (!done) return std::unexpected(done.error());
    return {};
}

boost::asio::awaitable<storage::Result<void>> delete_catalog_item_row(storage::Pool& pool, std::string company_id, std::string id) {
    co_return co_await pool.run([&](storage::Connection& conn) { return delete_catalog_item_row(conn, company_id, id); });
}

storage::Result<std::string> next_catalog_id(storage::Connection& conn, std::string_view company_id) {
    auto value = storage::next_sequence_value(conn, company_id, storage::counter_names::catalog);
    if (!value) return std::unexpected(value.error());
    return catalog::catalog_id(*value);
}

boost::asio::awaitable<storage::Result<std::string>> next_catalog_id(storage::Pool& pool, std::string company_id) {
    co_return co_await pool.transaction([&](storage::Connection& conn) { return next_catalog_id(conn, company_id); });
}

}  // namespace quorvane::catalog
