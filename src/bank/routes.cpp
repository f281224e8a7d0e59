#include "bank/routes.hpp"

#include "bank/service.hpp"
#include "common/try.hpp"
#include "http/app_state.hpp"
#include "http/company.hpp"
#include "http/extract.hpp"
#include "http/large_reply.hpp"
#include "records/payment_records.hpp"
#include "records/query_records.hpp"

namespace quorvane::bank {
namespace {

using boost::asio::awaitable;
using http::ApiResult;

awaitable<ApiResult<http::Reply>> import_statement(const http::AppState& state, http::Request&,
                                                   records::bankimport::ImportBody body) {
    QV_CO_TRY(auto reply, co_await import_bank_statement(state, std::move(body)));
    co_return http::json_ok(reply);
}

awaitable<ApiResult<http::Reply>> entries(const http::AppState& state, http::Request&, records::StatusQuery query) {
    QV_CO_TRY(auto reply,
              co_await list_bank_entries(state, http::company_or_default(query.company_id), std::move(query.status)));
    co_return http::json_text_reply(http::status::ok, std::move(reply));
}

awaitable<ApiResult<std::size_t>> estimate_entries(const http::AppState& state, std::string company) {
    co_return co_await bank_entries_estimate(state, std::move(company));
}

awaitable<ApiResult<http::Reply>> get_open_invoices(const http::AppState& state, http::Request&,
                                                records::CompanyQuery query) {
    QV_CO_TRY(auto reply, co_await list_open_invoices(state, http::company_or_default(query.company_id)));
    co_return http::json_ok(reply);
}

awaitable<ApiResult<http::Reply>> confirm(const http::AppState& state, http::Request& request,
                                          records::ConfirmBody body) {
    QV_CO_TRY(auto reply, co_await confirm_bank_entry(state, http::company_or_default(body.company_id),
                                                      std::string(request.param("id")), std::move(body.invoice_id)));
    co_return http::json_ok(reply);
}

awaitable<ApiResult<http::Reply>> ignore(const http::AppState& state, http::Request& request,
                                         records::CompanyBody body) {
    QV_CO_TRY(auto reply, co_await ignore_bank_entry(state, http::company_or_default(body.company_id),
                                                     std::string(request.param("id"))));
    co_return http::json_ok(reply);
}

awaitable<ApiResult<http::Reply>> payment_link(const http::AppState& state, http::Request& request,
                                               records::CompanyQuery query) {
    QV_CO_TRY(auto reply, co_await request_payment_link(state, http::company_or_default(query.company_id),
                                                        std::string(request.param("id"))));
    co_return http::json_ok(reply);
}

}  // namespace

http::Router routes() {
    using enum http::Caller;
    http::Router router;
    router.post("/api/v1/bankimport", session, http::with_body<records::bankimport::ImportBody>(import_statement));
    router.get("/api/v1/bankimport/entries", session,
               http::admitted(http::by_company(estimate_entries), http::with_query<records::StatusQuery>(entries)));
    router.get("/api/v1/bankimport/open-invoices", session, http::with_query<records::CompanyQuery>(get_open_invoices));
    router.post("/api/v1/bankimport/entries/:id/confirm", session, http::with_body<records::ConfirmBody>(confirm));
    router.post("/api/v1/bankimport/entries/:id/ignore", session, http::with_body<records::CompanyBody>(ignore));
    router.post("/api/v1/invoices/:id/payment-link", session, http::with_query<records::CompanyQuery>(payment_link));
    return router;
}

}  // namespace quorvane::bank
