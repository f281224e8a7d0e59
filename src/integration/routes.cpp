/*
 * Binds the integration URLs to handlers that turn service results into JSON replies. A handler
 * takes the company from the request's key context, awaits one service call, and then either hands
 * its error on through QV_CO_TRY or answers with the finished text. The wrappers used at
 * registration give a handler its typed body or query. The day bounds are the one piece of state
 * kept here between requests, and only the till's transaction push receives them.
 */
#include "integration/routes.hpp"

#include "common/try.hpp"
#include "http/extract.hpp"
#include "integration/integration_records.hpp"
#include "integration/key_check.hpp"
#include "integration/master_push.hpp"
#include "integration/pos_push.hpp"
#include "integration/sales_push.hpp"
#include "records/error_catalogue.hpp"
#include "records/query_records.hpp"

namespace quorvane::integration {
namespace {

using Answer = boost::asio::awaitable<http::ApiResult<http::Reply>>;

// The company of the key the check accepted; the check runs before every route here.
std::string company_of(const http::Request& req) { return integration_ctx(req).value_or(IntegrationCtx{}).company_id; }

// The company id is copied out of the request as an argument of the service call, and the body is
// moved in, so the awaited push owns both.
Answer relation_push(const http::AppState& state, http::Request& req, records::RelationBody body) {
    QV_CO_TRY(auto reply, co_await push_relation(state, company_of(req), std::move(body)));
    co_return http::json_text_ok(reply.finish());
}

Answer catalog_push(const http::AppState& state, http::Request& req, records::CatalogBody body) {
    QV_CO_TRY(auto reply, co_await push_catalog_item(state, company_of(req), std::move(body)));
    co_return http::json_text_ok(reply.finish());
}

Answer sale_push(const http::AppState& state, http::Request& req, records::SaleBody body) {
    QV_CO_TRY(auto view, co_await push_sale(state, company_of(req), std::move(body)));
    co_return http::json_text_ok(view.finish());
}

// The path parameter is copied into a string of its own for the service, which trims it before the
// lookup.
Answer get_sale_status(const http::AppState& state, http::Request& req) {
    QV_CO_TRY(auto view, co_await sale_status(state, company_of(req), std::string(req.param("external_ref"))));
    co_return http::json_text_ok(view.finish());
}

// The reference in the path is the one the order was pushed under. The service derives the
// invoice's own reference from it, so a repeated call answers the invoice made the first time.
Answer order_invoice(const http::AppState& state, http::Request& req, records::InvoiceOrderBody body) {
    QV_CO_TRY(auto view,
              co_await invoice_sale_order(state, company_of(req), std::string(req.param("external_ref")), body));
    co_return http::json_text_ok(view.finish());
}

// A line for a day that is closed already: 409, nothing stored.
Answer pos_transaction_push(const http::AppState& state, http::Request& req, records::PosTxBody body,
                            std::shared_ptr<DayBounds> bounds) {
    QV_CO_TRY(auto pushed, co_await push_pos_transaction(state, company_of(req), std::move(body), std::move(bounds)));
    // A closed day arrives as a success without a reply, not as an error, so QV_CO_TRY lets it
    // through. It has to be tested here, before the reply is dereferenced below.
    if (!pushed.reply)
        co_return http::error_key_reply(http::status::conflict, records::error_keys::integration_day_closed);
    co_return http::json_text_ok(pushed.reply->finish());
}

Answer pos_day_close(const http::AppState& state, http::Request& req, records::PosCloseBody body) {
    QV_CO_TRY(auto view, co_await close_pos_day(state, company_of(req), std::move(body)));
    co_return http::json_text_ok(view.finish());
}

Answer pos_batch_view(const http::AppState& state, http::Request& req, records::PosBatchQuery query) {
    QV_CO_TRY(auto view,
              co_await pos_batch(state, company_of(req), std::move(query.register_), std::move(query.business_day)));
    co_return http::json_text_ok(view.finish());
}

}  // namespace

// Each call builds a separate router with its own day bounds, so two routers would not share what
// they remember. The routes are registered for api_key callers, and the handlers rely on that:
// without a key's context, company_of falls back to the company id of a default IntegrationCtx.
http::Router routes() {
    using enum http::Caller;
    http::Router router;
    router.post("/api/v1/integration/relations", api_key, http::with_body<records::RelationBody>(relation_push));
    router.post("/api/v1/integration/catalog", api_key, http::with_body<records::CatalogBody>(catalog_push));
    router.post("/api/v1/integration/sales", api_key, http::with_body<records::SaleBody>(sale_push));
    router.get("/api/v1/integration/sales/:external_ref", api_key, http::answer(get_sale_status));
    router.post("/api/v1/integration/sales/:external_ref/invoice", api_key,
                http::with_body<records::InvoiceOrderBody>(order_invoice));
    // The router's own: every push of this server's tills shares them.
    auto bounds = std::make_shared<DayBounds>(pos_days_remembered);
    // The lambda is needed because the handler takes a fourth argument that with_body does not
    // supply.
    router.post("/api/v1/integration/pos/transactions", api_key,
                http::with_body<records::PosTxBody>(
                    [bounds](const http::AppState& state, http::Request& req, records::PosTxBody body) {
                        // Passing `bounds` by value gives the running push its own share of the
                        // object, which therefore lives until that push has ended.
                        return pos_transaction_push(state, req, std::move(body), bounds);
                    }));
    router.post("/api/v1/integration/pos/close", api_key, http::with_body<records::PosCloseBody>(pos_day_close));
    router.get("/api/v1/integration/pos/batch", api_key, http::with_query<records::PosBatchQuery>(pos_batch_view));
    return router;
}

}  // namespace quorvane::integration
