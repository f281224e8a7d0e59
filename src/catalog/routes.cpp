#include "catalog/routes.hpp"

#include <unordered_map>
#include <utility>

#include "http/app_state.hpp"
#include "http/extract.hpp"
#include "catalog/import_rules.hpp"
#include "catalog/item_rules.hpp"
#include "common/csv.hpp"
#include "common/white_space.hpp"
#include "records/enumeration.hpp"
#include "catalog/store.hpp"
#include "storage/pool.hpp"

namespace quorvane::catalog {
namespace {

namespace rules = quorvane::catalog;
using boost::asio::awaitable;
using records::CatalogItem;

constexpr std::string_view entity = "CatalogItem";

http::Reply write_reply(std::string_view id, std::string_view status) { return http::json_ok({{"id", id}, {"status", status}}); }

std::unexpected<http::ApiError> invalid(std::string_view key) { return std::unexpected(http::validation_error(std::string(key))); }

// --- handlers ---

awaitable<http::Reply> list(const http::AppState& state, http::Request&, records::SearchQuery query) {
    auto company = http::company_or_default(query.company_id);
    auto found = co_await list_catalog_items(*state.pool, std::move(company), std::move(query.search));
    if (!found) co_return http::error_response(found.error());
    nlohmann::json items = nlohmann::json::array();
    for (const auto& item : *found) items.push_back(records::to_json(item));
    co_return http::json_ok({{"items", std::move(items)}});
}

awaitable<http::Reply> create(const http::AppState& state, http::Request&, records::CompanyQuery query, CatalogItem item) {
    item.company_id = http::company_or_default(query.company_id);
    auto id = co_await create_catalog_item(*state.pool, std::move(item));
    if (!id) co_return http::error_response(id.error());
    co_return write_reply(*id, "created");
}

awaitable<http::Reply> import(const http::AppState& state, http::Request&, records::CompanyQuery query,
                        records::catalog::ImportBody body) {
    auto summary = co_await import_catalog_csv(*state.pool, query, body);
    if (!summary) co_return http::error_response(summary.error());
    co_return http::json_ok(import_summary_to_json(*summary));
}

awaitable<http::Reply> get(const http::AppState& state, http::Request& request, records::CompanyQuery query) {
    auto company = http::company_or_default(query.company_id);
    std::string id(request.param("id"));
    auto found = co_await catalog::fetch_catalog_item(*state.pool, std::move(company), id);
    if (!found) co_return http::error_response(http::storage_error(found.error()));
    if (!*found) co_return http::error_response(http::not_found(std::string(entity), id));
    co_return http::json_ok(records::to_json(**found));
}

awaitable<http::Reply> update(const http::AppState& state, http::Request& request, records::CompanyQuery query, CatalogItem item) {
    item.company_id = http::company_or_default(query.company_id);
    item.id = std::string(request.param("id"));
    auto done = co_await update_catalog_item(*state.pool, std::move(item));
    if (!done) co_return http::error_response(done.error());
    co_return write_reply(request.param("id"), "updated");
}

awaitable<http::Reply> remove(const http::AppState& state, http::Request& request, records::CompanyQuery query) {
    auto company = http::company_or_default(query.company_id);
    std::string id(request.param("id"));
    auto done = co_await catalog::delete_catalog_item_row(*state.pool, std::move(company), id);
    if (!done) co_return http::error_response(http::storage_error(done.error()));
    co_return write_reply(id, "deleted");
}

// --- import ---

enum class RowOutcome { created, updated, no_description, failed };

// Match keys of the company's items and the ids they name; grows with the
// import's own creates.
using KeyIds = std::unordered_map<std::string, std::string>;

KeyIds key_ids_of(const std::vector<CatalogItem>& items) {
    KeyIds ids;
    // In list order, so that of several items with one key the last listed wins.
    for (const auto& item : items) ids.insert_or_assign(rules::match_key(item.description), item.id);
    return ids;
}

// Updates the stored item `id` with the row's fields, in one transaction with
// the read of the stored fields that the file has no column for.
awaitable<bool> update_from_row(storage::Pool& pool, const CatalogItem& from_row, const std::string& id,
                                const rules::ImportColumns& columns) {
    if (!rules::validate_catalog_item(from_row)) co_return false;
    auto updated = co_await pool.transaction([&](storage::Connection& conn) -> storage::Result<bool> {
        auto stored = catalog::fetch_catalog_item(conn, from_row.company_id, id);
        if (!stored) return std::unexpected(stored.error());
        if (!*stored) return false;
        return catalog::update_catalog_item_row(conn, rules::keep_absent_fields(from_row, **stored, columns));
    });
    co_return updated&&* updated;
}

awaitable<RowOutcome> import_row(storage::Pool& pool, const csv::Record& record, const rules::ImportColumns& columns,
                                 const std::string& company, KeyIds& ids) {
    auto item = rules::item_from_record(record, columns, company);
    if (item.description.empty()) co_return RowOutcome::no_description;
    auto key = rules::match_key(item.description);
    if (auto known = ids.find(key); known != ids.end()) {
        const bool updated = co_await update_from_row(pool, item, known->second, columns);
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

// --- export ---

constexpr std::string_view export_content_type = "text/csv; charset=utf-8";
constexpr std::string_view export_disposition = "attachment; filename=\"catalogus.csv\"";

std::string catalog_csv(const std::vector<CatalogItem>& items) {
    csv::Writer writer;
    writer.write_record({"kind", "description", "unit", "unit_price", "vat", "price_includes_vat"});
    for (const auto& item : items) {
        writer.write_record({records::enum_text(item.kind), item.description,
                             item.unit ? std::string_view(*item.unit) : std::string_view{}, item.unit_price,
                             records::enum_text(item.vat), item.price_includes_vat ? "true" : "false"});
    }
    return std::move(writer).finish();
}

}  // namespace

http::Router routes() {
    http::Router router;
    router.get("/api/v1/catalog", http::with_query<records::SearchQuery>(list));
    router.post("/api/v1/catalog", http::with_query_body<records::CompanyQuery, CatalogItem>(create));
    router.post("/api/v1/catalog/import", http::with_query_body<records::CompanyQuery, records::catalog::ImportBody>(import));
    router.get("/api/v1/catalog/export.csv", http::with_query<records::CompanyQuery>(export_catalog_csv));
    router.get("/api/v1/catalog/:id", http::with_query<records::CompanyQuery>(get));
    router.put("/api/v1/catalog/:id", http::with_query_body<records::CompanyQuery, CatalogItem>(update));
    router.del("/api/v1/catalog/:id", http::with_query<records::CompanyQuery>(remove));
    return router;
}

awaitable<std::expected<std::vector<CatalogItem>, http::ApiError>> list_catalog_items(storage::Pool& pool,
                                                                                std::string company_id,
                                                                                std::optional<std::string> search) {
    auto found = co_await catalog::query_catalog_items(pool, std::move(company_id), std::move(search));
    if (!found) co_return std::unexpected(http::storage_error(found.error()));
    co_return std::move(*found);
}

awaitable<std::expected<std::string, http::ApiError>> create_catalog_item(storage::Pool& pool, CatalogItem item) {
    if (auto valid = rules::validate_catalog_item(item); !valid) co_return invalid(valid.error());
    if (rules::has_own_id(item.id)) {
        std::string id = item.id;
        auto inserted = co_await catalog::insert_catalog_item_if_free(pool, std::move(item));
        if (!inserted) co_return std::unexpected(http::storage_error(inserted.error()));
        if (!*inserted) co_return std::unexpected(http::already_exists(std::string(entity), std::move(id)));
        co_return id;
    }
    // The counter value is drawn and committed first: an insert that fails
    // afterwards leaves a gap, never a number that is handed out twice.
    auto id = co_await catalog::next_catalog_id(pool, item.company_id);
    if (!id) co_return std::unexpected(http::storage_error(id.error()));
    item.id = *id;
    auto inserted = co_await catalog::insert_catalog_item(pool, std::move(item));
    if (!inserted) co_return std::unexpected(http::storage_error(inserted.error()));
    co_return std::move(*id);
}

awaitable<std::expected<void, http::ApiError>> update_catalog_item(storage::Pool& pool, CatalogItem item) {
    if (auto valid = rules::validate_catalog_item(item); !valid) co_return invalid(valid.error());
    std::string id = item.id;
    auto changed = co_await catalog::update_catalog_item_row(pool, std::move(item));
    if (!changed) co_return std::unexpected(http::storage_error(changed.error()));
    if (!*changed) co_return std::unexpected(http::not_found(std::string(entity), std::move(id)));
    co_return std::expected<void, http::ApiError>{};
}

nlohmann::json import_summary_to_json(const ImportSummary& summary) {
    nlohmann::json errors = nlohmann::json::array();
    for (auto row : summary.errors) errors.push_back(std::to_string(row));
    return {{"created", summary.created},
            {"errors", std::move(errors)},
            {"skipped", summary.skipped},
            {"updated", summary.updated}};
}

awaitable<std::expected<ImportSummary, http::ApiError>> import_catalog_csv(storage::Pool& pool,
                                                                     const records::CompanyQuery& query,
                                                                     const records::catalog::ImportBody& body) {
    const std::string company = http::company_or_default(body.company_id ? body.company_id : query.company_id);
    if (is_blank(body.content)) co_return invalid(rules::import_empty);
    csv::Reader reader(body.content, csv::detect_delimiter(body.content));
    const auto header = reader.next();
    if (!header) co_return invalid(rules::import_failed);
    const auto columns = rules::find_import_columns(*header);
    if (!columns) co_return invalid(rules::import_no_columns);

    auto listed = co_await list_catalog_items(pool, company, std::nullopt);
    if (!listed) co_return std::unexpected(std::move(listed.error()));
    KeyIds ids = key_ids_of(*listed);

    ImportSummary summary;
    std::uint32_t row_number = 1;
    while (auto record = reader.next()) {
        ++row_number;
        const RowOutcome outcome = co_await import_row(pool, *record, *columns, company, ids);
        count(summary, outcome, row_number);
    }
    co_return summary;
}

awaitable<http::Reply> export_catalog_csv(const http::AppState& state, http::Request&, records::CompanyQuery query) {
    auto company = http::company_or_default(query.company_id);
    auto items = co_await list_catalog_items(*state.pool, std::move(company), std::nullopt);
    if (!items) co_return http::error_response(items.error());
    http::Reply reply{http::status::ok, 11};
    reply.set(http::field::content_type, export_content_type);
    reply.set(http::field::content_disposition, export_disposition);
    reply.body() = catalog_csv(*items);
    reply.prepare_payload();
    co_return reply;
}

}  // namespace quorvane::catalog
