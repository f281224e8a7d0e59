#include "catalog/service.hpp"

#include <unordered_map>
#include <utility>

#include "catalog/import_rules.hpp"
#include "catalog/item_rules.hpp"
#include "catalog/store.hpp"
#include "common/csv.hpp"
#include "common/try.hpp"
#include "http/large_reply.hpp"
#include "common/white_space.hpp"
#include "http/company.hpp"
#include "storage/pool.hpp"

namespace quorvane::catalog {
namespace {

using boost::asio::awaitable;
using http::ApiResult;
using records::CatalogItem;
using storage::Connection;

// The record name that not-found and already-exists errors carry.
constexpr std::string_view entity = records::Record<CatalogItem>::name;

ApiResult<void> check_item(const CatalogItem& item) {
    if (auto valid = validate_catalog_item(item); !valid)
        return std::unexpected(http::validation_error(std::string(valid.error())));
    return {};
}

// An item that brings its own id is stored once.
ApiResult<std::string> insert_own_id(Connection& conn, const CatalogItem& item) {
    QV_TRY(bool taken, catalog_item_exists(conn, item.company_id, item.id));
    if (taken) return std::unexpected(http::already_exists(std::string(entity), item.id));
    QV_CHECK(insert_catalog_item(conn, item));
    return item.id;
}

// How many items the company has.
awaitable<ApiResult<std::int64_t>> item_count(storage::Pool& pool, const std::string& company_id) {
    co_return co_await pool.read([&](Connection& conn) { return count_catalog_items(conn, company_id); });
}

enum class RowOutcome { created, updated, no_description, failed };

// Match keys of the company's items and the ids they name; grows with the
// import's own creates.
using KeyIds = std::unordered_map<std::string, std::string>;

KeyIds key_ids_of(const std::vector<CatalogItem>& items) {
    KeyIds ids;
    // In list order, so that of several items with one key the last listed wins.
    for (const auto& item : items) ids.insert_or_assign(match_key(item.description), item.id);
    return ids;
}

// Updates the stored item `id` with the row's fields, in one transaction with
// the read of the stored fields that the file has no column for.
awaitable<ApiResult<void>> update_from_row(storage::Pool& pool, const CatalogItem& from_row, const std::string& id,
                                           const ImportColumns& columns) {
    if (auto valid = validate_catalog_item(from_row); !valid)
        co_return std::unexpected(http::validation_error(std::string(valid.error())));
    co_return co_await pool.transaction([&](Connection& conn) -> ApiResult<void> {
        QV_TRY(auto stored, fetch_catalog_item(conn, from_row.company_id, id));
        if (!stored) return std::unexpected(http::not_found(std::string(entity), id));
        QV_TRY(bool changed, update_catalog_item_row(conn, keep_absent_fields(from_row, *stored, columns)));
        if (!changed) return std::unexpected(http::not_found(std::string(entity), id));
        return {};
    });
}

awaitable<RowOutcome> import_row(storage::Pool& pool, const csv::Record& record, const ImportColumns& columns,
                                 const std::string& company, KeyIds& ids) {
    auto item = item_from_record(record, columns, company);
    if (item.description.empty()) co_return RowOutcome::no_description;
    auto key = match_key(item.description);
    if (auto known = ids.find(key); known != ids.end()) {
        auto updated = co_await update_from_row(pool, item, known->second, columns);
        co_return updated ? RowOutcome::updated : RowOutcome::failed;
    }
    auto created = co_await create_catalog_item(pool, std::move(item));
    if (!created) co_return RowOutcome::failed;
    ids.emplace(std::move(key), std::move(*created));
    co_return RowOutcome::created;
}

void count(ImportSummary& summary, RowOutcome outcome, std::uint32_t row_number) {
    switch (outcome) {
        case RowOutcome::created:
            ++summary.created;
            break;
        case RowOutcome::updated:
            ++summary.updated;
            break;
        case RowOutcome::no_description:
            ++summary.skipped;
            break;
        case RowOutcome::failed:
            ++summary.skipped;
            summary.errors.push_back(row_number);
            break;
    }
}

}  // namespace

// The pool jobs capture by reference: the parameters live in the coroutine frame
// until the job has answered (see storage/pool.hpp).

awaitable<ApiResult<std::vector<CatalogItem>>> list_catalog_items(storage::Pool& pool, std::string company_id,
                                                                  std::optional<std::string> search) {
    co_return co_await pool.read([&](Connection& conn) -> ApiResult<std::vector<CatalogItem>> {
        return query_catalog_items(conn, company_id, search);
    });
}

awaitable<ApiResult<std::string>> list_catalog_items_text(storage::Pool& pool, std::string company_id,
                                                          std::optional<std::string> search, TextBudget* budget) {
    QV_CO_TRY(const auto rows, co_await item_count(pool, company_id));
    QV_CO_TRY(auto body, co_await pool.list_read(rows, [&](Connection& conn) {
        return write_catalog_items_text(conn, company_id, search, budget);
    }));
    co_return std::move(body);
}

namespace {
awaitable<ApiResult<std::size_t>> items_of(storage::Pool& pool, const std::string& company_id,
                                           std::size_t bytes_per_item) {
    QV_CO_TRY(auto rows, co_await item_count(pool, company_id));
    co_return http::rows_of(rows, bytes_per_item);
}
}  // namespace

awaitable<ApiResult<std::size_t>> catalog_reply_estimate(storage::Pool& pool, std::string company_id) {
    // An item is about 200 bytes of JSON.
    co_return co_await items_of(pool, company_id, 200);
}

awaitable<ApiResult<std::string>> catalog_csv_text(storage::Pool& pool, std::string company_id,
                                                   TextBudget* budget) {
    QV_CO_TRY(auto file,
              co_await pool.bulk_read([&](Connection& conn) { return write_catalog_csv(conn, company_id, budget); }));
    co_return std::move(file);
}

awaitable<ApiResult<std::size_t>> catalog_csv_estimate(storage::Pool& pool, std::string company_id) {
    // Only the file is held: a line of about 90 bytes per item, with the eighth
    // more that its room is made with.
    co_return co_await items_of(pool, company_id, 100);
}

awaitable<ApiResult<std::optional<CatalogItem>>> get_catalog_item(storage::Pool& pool, std::string company_id,
                                                                  std::string id) {
    co_return co_await pool.read([&](Connection& conn) -> ApiResult<std::optional<CatalogItem>> {
        return fetch_catalog_item(conn, company_id, id);
    });
}

awaitable<ApiResult<std::string>> create_catalog_item(storage::Pool& pool, CatalogItem item) {
    QV_CO_CHECK(check_item(item));
    if (has_own_id(item.id)) {
        // The check and the insert share one transaction.
        co_return co_await pool.transaction([&](Connection& conn) { return insert_own_id(conn, item); });
    }
    // The counter value is drawn first and stays drawn: an insert that fails
    // afterwards leaves a gap, never a number that is handed out twice. Both share
    // one turn of the writer; the insert runs in a savepoint of its own.
    QV_CO_TRY(auto inserted, co_await pool.transaction([&](Connection& conn) -> ApiResult<storage::Result<void>> {
        QV_TRY(item.id, next_catalog_id(conn, item.company_id));
        return storage::in_own_savepoint(conn, [&] { return insert_catalog_item(conn, item); });
    }));
    QV_CO_CHECK(inserted);
    co_return item.id;
}

ApiResult<std::string> create_catalog_item_in(Connection& conn, CatalogItem item) {
    QV_CHECK(check_item(item));
    if (has_own_id(item.id)) return insert_own_id(conn, item);
    QV_TRY(item.id, next_catalog_id(conn, item.company_id));
    QV_CHECK(insert_catalog_item(conn, item));
    return item.id;
}

awaitable<ApiResult<void>> update_catalog_item(storage::Pool& pool, CatalogItem item) {
    QV_CO_CHECK(check_item(item));
    QV_CO_TRY(bool changed,
              co_await pool.transaction([&](Connection& conn) { return update_catalog_item_row(conn, item); }));
    if (!changed) co_return std::unexpected(http::not_found(std::string(entity), item.id));
    co_return ApiResult<void>();
}

awaitable<ApiResult<void>> delete_catalog_item(storage::Pool& pool, std::string company_id, std::string id) {
    co_return co_await pool.transaction(
        [&](Connection& conn) -> ApiResult<void> { return delete_catalog_item_row(conn, company_id, id); });
}

nlohmann::json import_summary_to_json(const ImportSummary& summary) {
    nlohmann::json errors = nlohmann::json::array();
    for (auto row : summary.errors) errors.push_back(std::to_string(row));
    return {{"created", summary.created},
            {"errors", std::move(errors)},
            {"skipped", summary.skipped},
            {"updated", summary.updated}};
}

awaitable<ApiResult<ImportSummary>> import_catalog_csv(storage::Pool& pool, const records::CompanyQuery& query,
                                                       const records::catalog::ImportBody& body) {
    const std::string company = http::company_or_default(body.company_id ? body.company_id : query.company_id);
    if (is_blank(body.content)) co_return std::unexpected(http::validation_error(std::string(import_empty)));
    csv::Reader reader(body.content, csv::detect_delimiter(body.content));
    const auto header = reader.next();
    if (!header) co_return std::unexpected(http::validation_error(std::string(import_failed)));
    const auto columns = find_import_columns(*header);
    if (!columns) co_return std::unexpected(http::validation_error(std::string(import_no_columns)));

    QV_CO_TRY(auto listed, co_await list_catalog_items(pool, company, std::nullopt));
    KeyIds ids = key_ids_of(listed);

    ImportSummary summary;
    std::uint32_t row_number = 1;
    while (auto record = reader.next()) {
        ++row_number;
        const RowOutcome outcome = co_await import_row(pool, *record, *columns, company, ids);
        count(summary, outcome, row_number);
    }
    co_return summary;
}

}  // namespace quorvane::catalog
