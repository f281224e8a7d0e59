#include "ledger/routes.hpp"

#include "auth/secret.hpp"
#include "common/blocking.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "discovery/service.hpp"
#include "http/app_state.hpp"
#include "http/extract.hpp"
#include "invoicing/service.hpp"
#include "ledger/client.hpp"
#include "ledger/store.hpp"
#include "records/json_writer.hpp"
#include "records/query_records.hpp"
#include "relations/service.hpp"
#include "storage/pool.hpp"
#include "storage/settings.hpp"

namespace quorvane::ledger {
namespace {

using boost::asio::awaitable;
using http::ApiResult;

// Where the company's Palomesh is (`ledger_url`, own row else company
// "default"'s) and its token, revealed. `ledger_enabled` gates nothing here.
struct LedgerSettings {
    std::string url;
    std::string token;
};

awaitable<ApiResult<LedgerSettings>> ledger_settings(const http::AppState& state, const std::string& company) {
    QV_CO_TRY(auto url, co_await storage::get_setting(*state.pool, company, "ledger_url", ""));
    if (is_blank(url)) co_return std::unexpected(http::validation_error("error.ledger.unreachable"));
    QV_CO_TRY(auto stored_token, co_await storage::get_setting(*state.pool, company, "ledger_api_token", ""));
    co_return LedgerSettings{std::move(url), auth::reveal_secret(state.secret_key, stored_token)};
}

awaitable<ApiResult<http::Reply>> ledger_test(const http::AppState& state, http::Request&,
                                              records::CompanyQuery query) {
    QV_CO_TRY(auto settings, co_await ledger_settings(state, http::company_or_default(query.company_id)));
    QV_CO_CHECK(co_await check_ledger(state, std::move(settings.url), std::move(settings.token)));
    nlohmann::json reply = nlohmann::json::object();
    records::json_field_bool(reply, "ok", true);
    co_return http::json_ok(reply);
}

awaitable<http::Reply> ledger_detect(const http::AppState& state, http::Request&) {
    const auto& dir = state.manifest_dir;
    auto found = co_await run_blocking(state.blocking, [&] { return discovery::find_manifest(dir, "palomesh"); });
    nlohmann::json reply = nlohmann::json::object();
    records::json_field_bool(reply, "found", found.has_value());
    if (found) {
        records::json_field_string(reply, "base_url", found->base_url);
        records::json_field_string(reply, "version", found->app_version);
    }
    co_return http::json_ok(reply);
}

awaitable<ApiResult<http::Reply>> book_in_ledger(const http::AppState& state, http::Request& request,
                                                 records::CompanyQuery query) {
    const auto company = http::company_or_default(query.company_id);
    const std::string id(request.param("id"));
    QV_CO_TRY(auto invoice, co_await invoicing::get_invoice(*state.pool, company, id));
    if (!invoice) co_return std::unexpected(http::not_found("Invoice", id));
    if (invoice->kind != records::DocKind::invoice)
        co_return std::unexpected(http::validation_error("error.invoice.ubl_only_invoice"));
    if (!invoice->number) co_return std::unexpected(http::validation_error("error.ledger.not_finalized"));
    QV_CO_TRY(auto settings, co_await ledger_settings(state, company));
    QV_CO_TRY(auto relation, co_await relations::get_relation(*state.pool, company, invoice->relation_id));
    auto document = booking_document(*invoice, relation);
    if (!document) co_return std::unexpected(invoicing::invoice_error(document.error()));

    QV_CO_TRY(auto result, co_await send_booking(state, std::move(settings.url), std::move(settings.token), *document));
    // Palomesh holds the booking now; a failed write here is answered 500 and
    // a later booking of the invoice records it.
    QV_CO_CHECK(co_await state.pool->run([&](storage::Connection& conn) {
        return upsert_ledger_booking(conn, company, invoice->id, result.booking_ref, result.document_number);
    }));
    nlohmann::json reply = nlohmann::json::object();
    records::json_field_bool(reply, "already_booked", result.already_booked);
    records::json_field_string(reply, "booking_ref", result.booking_ref);
    records::json_field_string(reply, "document_number", result.document_number);
    records::json_field_string(reply, "status", "booked");
    co_return http::json_ok(reply);
}

}  // namespace

http::Router routes() {
    http::Router router;
    router.get("/api/v1/ledger/test", http::with_query<records::CompanyQuery>(ledger_test));
    router.get("/api/v1/ledger/detect", http::answer(ledger_detect));
    router.post("/api/v1/invoices/:id/book-in-ledger", http::with_query<records::CompanyQuery>(book_in_ledger));
    return router;
}

}  // namespace quorvane::ledger
