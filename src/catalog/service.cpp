#include "catalog/service.hpp"

#include <utility>

#include "catalog/import_rules.hpp"
#include "catalog/item_rules.hpp"
#include "catalog/store.hpp"
#include "common/csv.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "http/company.hpp"
#include "records/record_text_writer.hpp"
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

// How many rows without a match key one transaction gives a key.
constexpr std::size_t keys_filled_at_once = 500;

// Gives every item of the company its stored match key, a few hundred rows a
// transaction, so that a large catalogue from before the key shares the writer.
awaitable<ApiResult<void>> fill_match_keys(storage::Pool& pool, const std::string& company) {
    for (;;) {
        QV_CO_TRY(auto filled,
                  co_await storage::transaction(pool, fill_catalog_match_keys, company, keys_filled_at_once));
        if (filled < keys_filled_at_once) co_return ApiResult<void>{};
    }
}

// Stores one row of an import: an update of the company's item with the row's
// match key when it has one, else a create. The lookup and the write are one
// transaction, so an import running beside this one either has stored the
// item before (and this row updates it) or finds this row's item afterwards.
storage::StandingWrites<RowOutcome, http::ApiError> store_import_row(Connection& conn, CatalogItem from_row,
                                                                     ImportColumns columns) {
    QV_TRY(auto stored, find_catalog_item_by_key(conn, from_row.company_id, match_key(from_row.description)));
    if (stored) {
        QV_CHECK(update_catalog_item(conn, keep_absent_fields(std::move(from_row), *stored, columns)));
        return RowOutcome::updated;
    }
    QV_CHECK(create_catalog_item(conn, std::move(from_row)));
    return RowOutcome::created;
}

awaitable<RowOutcome> import_row(storage::Pool& pool, const csv::Record& record, const ImportColumns& columns,
                                 const std::string& company) {
    auto item = item_from_record(record, columns, company);
    if (item.description.empty()) co_return RowOutcome::no_description;
    // An invalid row costs the writer nothing.
    if (!validate_catalog_item(item)) co_return RowOutcome::failed;
    auto stored = co_await storage::transaction(pool, store_import_row, std::move(item), columns);
    co_return stored ? *stored : RowOutcome::failed;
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

std::string import_summary_text(const ImportSummary& summary) {
    std::vector<std::string> errors;
    for (auto row : summary.errors) errors.push_back(std::to_string(row));
    return records::object_text("created", summary.created, "errors", errors, "skipped", summary.skipped, "updated",
                                summary.updated);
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

    QV_CO_CHECK(co_await fill_match_keys(pool, company));

    ImportSummary summary;
    std::uint32_t row_number = 1;
    while (auto record = reader.next()) {
        ++row_number;
        const RowOutcome outcome = co_await import_row(pool, *record, *columns, company);
        count(summary, outcome, row_number);
    }
    co_return summary;
}

}  // namespace quorvane::catalog
