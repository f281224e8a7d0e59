/*
 * Answers the HTTP requests for recurring templates. Each handler settles the company from the
 * query, awaits one service call and turns its result into a reply; a failed call ends the handler
 * early with that error. The handlers keep no state of their own, as the pool and the application
 * state arrive with each request. The router at the end binds them to their paths through wrappers
 * that supply the query and body records.
 */
#include "recurring/routes.hpp"

#include "common/log.hpp"
#include "common/try.hpp"
#include "http/extract.hpp"
#include "records/query_records.hpp"
#include "records/record_text_writer.hpp"
#include "recurring/recurring_records.hpp"
#include "recurring/service.hpp"

namespace quorvane::recurring {
namespace {

namespace asio = boost::asio;

using records::CompanyQuery;
using records::RecurringTemplate;
using Answer = asio::awaitable<http::ApiResult<http::Reply>>;

// The failures of a run are logged where the scheduler logs those of its runs.
constexpr std::string_view log_target = "quorvane_api::scheduler";

Answer list(const http::AppState& state, http::Request&, CompanyQuery query) {
    QV_CO_TRY(const auto templates, co_await list_templates(*state.pool, http::company_or_default(query.company_id)));
    co_return http::json_text_ok(records::object_text("items", templates));
}

Answer save(const http::AppState& state, http::Request&, CompanyQuery query, RecurringTemplate body) {
    // The company of the query replaces whatever company_id the body carries, so the template is
    // stored under the same company that the other routes would look in.
    body.company_id = http::company_or_default(query.company_id);
    QV_CO_TRY(const auto id, co_await save_template(*state.pool, std::move(body)));
    co_return http::write_reply(id, "saved");
}

// A run asked for by hand logs each failed template with the scheduler's own
// line, besides naming it in the reply.
Answer run(const http::AppState& state, http::Request&, CompanyQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    // Only a failure of the run as a whole leaves here. Templates that failed one by one arrive in
    // outcome.failed, and the request still gets an OK reply.
    QV_CO_TRY(const auto outcome, co_await run_recurring_for_company(state, company));
    for (const auto& failure : outcome.failed)
        log::warn(log_target, "scheduler: herhaalfacturen voor {} faalden: {}", company,
                  http::debug_text(failure.error));
    co_return http::json_text_ok(records::value_text(run_reply(outcome)));
}

Answer get(const http::AppState& state, http::Request& req, CompanyQuery query) {
    QV_CO_TRY(const auto tpl, co_await get_template(*state.pool, http::company_or_default(query.company_id),
                                                    std::string(req.param("id"))));
    co_return http::json_text_ok(records::value_text(tpl));
}

Answer remove(const http::AppState& state, http::Request& req, CompanyQuery query) {
    // The service returns no value, so the reply is the same fixed text whether or not a template
    // had this id.
    QV_CO_CHECK(co_await delete_template(*state.pool, http::company_or_default(query.company_id),
                                         std::string(req.param("id"))));
    co_return http::json_text_ok(records::object_text("status", "deleted"));
}

}  // namespace

http::Router routes() {
    using enum http::Caller;
    http::Router router;
    router.get("/api/v1/recurring", session, http::with_query<CompanyQuery>(list));
    router.post("/api/v1/recurring", session, http::with_query_body<CompanyQuery, RecurringTemplate>(save));
    // No POST route takes an :id, so "run" cannot be mistaken for a template id here.
    router.post("/api/v1/recurring/run", session, http::with_query<CompanyQuery>(run));
    // The name after the colon must match the one the handlers pass to req.param.
    router.get("/api/v1/recurring/:id", session, http::with_query<CompanyQuery>(get));
    router.del("/api/v1/recurring/:id", session, http::with_query<CompanyQuery>(remove));
    return router;
}

}  // namespace quorvane::recurring
