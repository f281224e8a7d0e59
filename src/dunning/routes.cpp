/*
 * Connects the HTTP paths of dunning to the service functions and turns their results into JSON
 * texts or a PDF. The router's wrappers parse the query or body, so most handlers start with typed
 * values, settle the company and then await one or two calls. A failed call ends the handler
 * through QV_CO_TRY or QV_CO_CHECK, and its error becomes the answer. The handlers hold no state
 * of their own; the pool comes from the shared AppState.
 */
#include "dunning/routes.hpp"

#include <cstdint>
#include <limits>
#include <utility>

#include "common/try.hpp"
#include "dunning/letter_document_rules.hpp"
#include "dunning/letter_sending_rules.hpp"
#include "dunning/service.hpp"
#include "http/app_state.hpp"
#include "http/extract.hpp"
#include "http/file_reply.hpp"
#include "records/query_records.hpp"
#include "records/record_text_writer.hpp"

namespace quorvane::dunning {
namespace {

using boost::asio::awaitable;
using http::ApiResult;
using records::CompanyQuery;
using Answer = awaitable<ApiResult<http::Reply>>;

// Shared by the level list and the text list. The overdue list does not come through here, because
// its service function returns finished JSON.
template <typename T>
http::Reply items_reply(const std::vector<T>& items) {
    return http::json_text_ok(records::object_text("items", items));
}

http::Reply status_reply(std::string_view status) { return http::json_text_ok(records::object_text("status", status)); }

Answer get_dunning_levels(const http::AppState& state, http::Request&, CompanyQuery query) {
    QV_CO_TRY(const auto levels, co_await load_dunning_levels(*state.pool, http::company_or_default(query.company_id)));
    co_return items_reply(levels);
}

// Creates and updates alike: the reply carries the id that the store returns, so a caller who sent
// a blank id learns the new one here.
Answer save_dunning_level(const http::AppState& state, http::Request&, CompanyQuery query,
                          records::DunningLevel level) {
    // Replaces a company given in the body, so the query alone decides where the level is stored.
    // It has to happen before the move in the next statement.
    level.company_id = http::company_or_default(query.company_id);
    QV_CO_TRY(const auto id, co_await store_dunning_level(*state.pool, std::move(level)));
    co_return http::write_reply(id, "saved");
}

// The id is copied out of the request into a string, which the service coroutine then owns while
// it waits for the database.
Answer delete_level(const http::AppState& state, http::Request& req, CompanyQuery query) {
    QV_CO_CHECK(co_await remove_dunning_level(*state.pool, http::company_or_default(query.company_id),
                                              std::string(req.param("id"))));
    co_return status_reply("deleted");
}

Answer get_dunning_texts(const http::AppState& state, http::Request&, CompanyQuery query) {
    QV_CO_TRY(const auto texts, co_await list_dunning_texts(*state.pool, http::company_or_default(query.company_id)));
    co_return items_reply(texts);
}

Answer save_dunning_text(const http::AppState& state, http::Request&, CompanyQuery query, records::DunningText text) {
    // As with levels, the company of the query wins over one in the body, and it is set before the
    // text is moved away.
    text.company_id = http::company_or_default(query.company_id);
    QV_CO_CHECK(co_await store_dunning_text(*state.pool, std::move(text)));
    co_return status_reply("saved");
}

// The path is read before the query: an ordinal that is no whole number is
// refused with a plain-text reason before anything else.
Answer delete_text(const http::AppState& state, http::Request& req) {
    const std::string ordinal_text(req.param("ordinal"));
    // The bounds are the full 64-bit range, so the check here is only about form: "0" or "-3" goes
    // on to the delete, while "abc" is answered with 400.
    auto ordinal = records::parse_query_signed(ordinal_text, std::numeric_limits<std::int64_t>::min(),
                                               std::numeric_limits<std::int64_t>::max());
    if (!ordinal)
        co_return http::text_reply(http::status::bad_request,
                                   "Invalid URL: Cannot parse `ordinal`: " + ordinal.error());
    // Read by hand because this handler is bound without a query wrapper; a wrapper would parse
    // the query first and so report its error ahead of a bad ordinal.
    auto query = records::read_query<CompanyQuery>(req.query);
    if (!query) co_return http::refusal_reply(query.error());
    QV_CO_CHECK(co_await remove_dunning_text(*state.pool, http::company_or_default(query->company_id), *ordinal,
                                             std::string(req.param("segment"))));
    co_return status_reply("deleted");
}

// Hands the request's reply_room to the service as the budget for the text, so that a list that
// outgrows it can be dropped while it is being built.
Answer list_overdue(const http::AppState& state, http::Request& request, CompanyQuery query) {
    QV_CO_TRY(auto body, co_await overdue_invoices_text(*state.pool, http::company_or_default(query.company_id),
                                                        request.reply_room));
    co_return http::json_text_reply(http::status::ok, std::move(body));
}

// Runs the same computation as the PDF route, with the same optional level, so both show the same
// figures for the same data and day. Without a level the service picks the one that is due.
Answer preview_invoice_dunning(const http::AppState& state, http::Request& req, records::LevelQuery query) {
    QV_CO_TRY(const auto dunning,
              co_await compute_invoice_dunning(*state.pool, http::company_or_default(query.company_id),
                                               std::string(req.param("id")), query.level));
    co_return http::json_text_ok(records::value_text(preview_of(dunning)));
}

// Unlike the other handlers, it takes the company from the body, next to the channel and the
// optional level.
Answer send_dunning_letter(const http::AppState& state, http::Request& req, records::SendBody body) {
    QV_CO_TRY(const auto sent, co_await send_invoice_dunning(state, http::company_or_default(body.company_id),
                                                             std::string(req.param("id")),
                                                             std::string(channel_of(body.channel)), body.level));
    co_return http::json_text_ok(records::value_text(sent));
}

Answer invoice_dunning_pdf(const http::AppState& state, http::Request& req, records::LevelQuery query) {
    // Kept in a variable because both the computation and the rendering need it.
    const std::string company = http::company_or_default(query.company_id);
    QV_CO_TRY(const auto dunning,
              co_await compute_invoice_dunning(*state.pool, company, std::string(req.param("id")), query.level));
    // Rendering starts only after the computation has succeeded, so an invoice with nothing open,
    // or without a level due, ends in an error and not in a document.
    QV_CO_TRY(auto pdf, co_await render_dunning_document(state, company, dunning));
    co_return http::file_reply("application/pdf", "inline", letter_file_name(dunning.invoice), std::move(pdf));
}

}  // namespace

// Builds a new router on each call, for the API router to merge. The paths under /invoices belong
// here too, since they deal with an invoice's letter.
http::Router routes() {
    using enum http::Caller;
    http::Router router;
    router.get("/api/v1/dunning/levels", session, http::with_query<CompanyQuery>(get_dunning_levels));
    router.post("/api/v1/dunning/levels", session,
                http::with_query_body<CompanyQuery, records::DunningLevel>(save_dunning_level));
    router.del("/api/v1/dunning/levels/:id", session, http::with_query<CompanyQuery>(delete_level));
    router.get("/api/v1/dunning/texts", session, http::with_query<CompanyQuery>(get_dunning_texts));
    router.put("/api/v1/dunning/texts", session,
               http::with_query_body<CompanyQuery, records::DunningText>(save_dunning_text));
    // Bound with http::answer, which passes the bare request on; delete_text needs that to check
    // the path before the query.
    router.del("/api/v1/dunning/texts/:ordinal/:segment", session, http::answer(delete_text));
    router.get("/api/v1/dunning/overdue", session, http::with_query<CompanyQuery>(list_overdue));
    router.post("/api/v1/invoices/:id/dunning", session, http::with_body<records::SendBody>(send_dunning_letter));
    router.get("/api/v1/invoices/:id/dunning/preview", session,
               http::with_query<records::LevelQuery>(preview_invoice_dunning));
    router.get("/api/v1/invoices/:id/dunning/pdf", session, http::with_query<records::LevelQuery>(invoice_dunning_pdf));
    return router;
}

}  // namespace quorvane::dunning
