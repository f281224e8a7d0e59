#include "catalog/service.hpp"

#include <unordered_map>
#include <utility>

#include "catalog/import_rules.hpp"
#include "catalog/item_rules.hpp"
#include "catalog/store.hpp"
#include "common/csv.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "http/company.hpp"
#include "storage/operations.hpp"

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
        QV_TRY(auto stored, get_catalog_item(conn, from_row.company_id, id));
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
    auto created = co_await storage::transaction(pool, create_catalog_item, std::move(item));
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

storage::StandingWrites<std::string, http::ApiError> create_catalog_item(Connection& conn, CatalogItem item) {
    QV_CHECK(check_item(item));
    if (has_own_id(item.id)) {
        QV_TRY(bool taken, catalog_item_exists(conn, item.company_id, item.id));
        if (taken) return std::unexpected(http::already_exists(std::string(entity), item.id));
    } else {
        // Drawn first: the insert is one statement, so when it fails it leaves
        // the drawn number alone, and nothing else.
        QV_TRY(item.id, next_catalog_id(conn, item.company_id));
    }
    QV_CHECK(insert_catalog_item(conn, item));
    return item.id;
}

ApiResult<void> update_catalog_item(Connection& conn, CatalogItem item) {
    QV_CHECK(check_item(item));
    QV_TRY(bool changed, update_catalog_item_row(conn, item));
    if (!changed) return std::unexpected(http::not_found(std::string(entity), item.id));
    return {};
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

    QV_CO_TRY(auto listed, co_await storage::read(pool, list_catalog_items, company, std::nullopt));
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
