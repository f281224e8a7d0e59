/*
 * Puts the ledger service behind HTTP: three session-only routes whose handlers call the service
 * and write its result as a JSON object. In the two handlers that can fail, an error leaves
 * through the QV_CO_ macros, so a reply is built only after the service call has succeeded.
 */
#include "ledger/routes.hpp"

#include "common/try.hpp"
#include "http/app_state.hpp"
#include "http/extract.hpp"
#include "ledger/service.hpp"
#include "records/query_records.hpp"
#include "records/record_text_writer.hpp"

namespace quorvane::ledger {
namespace {

using boost::asio::awaitable;
using http::ApiResult;

awaitable<ApiResult<http::Reply>> ledger_test(const http::AppState& state, http::Request&,
                                              records::CompanyQuery query) {
    QV_CO_CHECK(co_await test_ledger_connection(state, http::company_or_default(query.company_id)));
    records::ObjectText reply;
    reply.add("ok", true);
    co_return http::json_text_ok(reply.finish());
}

// Finding nothing is a normal answer, not an error, so this handler returns a bare Reply and is
// registered through http::answer.
awaitable<http::Reply> ledger_detect(const http::AppState& state, http::Request&) {
    const auto found = co_await detect_ledger(state);
    records::ObjectText reply;
    reply.add("found", found.has_value());
    if (found) {
        reply.add("base_url", found->base_url);
        reply.add("version", found->app_version);
    }
    co_return http::json_text_ok(reply.finish());
}

awaitable<ApiResult<http::Reply>> book_in_ledger(const http::AppState& state, http::Request& request,
                                                 records::CompanyQuery query) {
    // "id" must match the ":id" segment of the path registered in routes().
    QV_CO_TRY(const auto result, co_await book_invoice(state, http::company_or_default(query.company_id),
                                                       std::string(request.param("id"))));
    records::ObjectText reply;
    reply.add("already_booked", result.already_booked);
    reply.add("booking_ref", result.booking_ref);
    reply.add("document_number", result.document_number);
    // A constant, because a failed booking has already returned above; already_booked carries what
    // the service reported.
    reply.add("status", "booked");
    co_return http::json_text_ok(reply.finish());
}

}  // namespace

http::Router routes() {
    using enum http::Caller;
    http::Router router;
    router.get("/api/v1/ledger/test", session, http::with_query<records::CompanyQuery>(ledger_test));
    router.get("/api/v1/ledger/detect", session, http::answer(ledger_detect));
    router.post("/api/v1/invoices/:id/book-in-ledger", session,
                http::with_query<records::CompanyQuery>(book_in_ledger));
    return router;
}

}  // namespace quorvane::ledger
