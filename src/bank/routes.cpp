/*
 * Turns HTTP requests about bank lines and payment links into calls of the bank service, and
 * writes the outcomes as JSON. The wrappers in the route table supply each handler with its parsed
 * body or query; the handler awaits one service operation and builds the reply from its result. A
 * failed operation leaves through QV_CO_TRY or QV_CO_CHECK before a reply is made. The list of
 * entries is written while it is read, the other replies afterwards.
 */
#include "bank/routes.hpp"

#include <optional>
#include <string_view>

#include "bank/service.hpp"
#include "common/try.hpp"
#include "http/app_state.hpp"
#include "http/company.hpp"
#include "http/extract.hpp"
#include "records/json_writer.hpp"
#include "records/payment_records.hpp"
#include "records/query_records.hpp"
#include "records/record_text_writer.hpp"

namespace quorvane::bank {
namespace {

using boost::asio::awaitable;
using http::ApiResult;

awaitable<ApiResult<http::Reply>> import_statement(const http::AppState& state, http::Request& req,
                                                   records::bankimport::ImportBody body) {
    QV_CO_TRY(const auto imported, co_await import_bank_statement(state, std::move(body), req.body_reader));
    records::ObjectText reply;
    reply.add("account_iban", imported.account_iban);
    // The two counts add up to the lines of the file: 10 lines of which 3 were stored before
    // answer 7 and 3. The status is "imported" even when every line was skipped.
    reply.add("imported", imported.imported);
    reply.add("skipped", imported.skipped);
    reply.add("statement_id", imported.statement_id);
    reply.add("status", std::string_view("imported"));
    co_return http::json_text_ok(reply.finish());
}

// The list's text is written as the entries are read, into the room the reply
// holds, and on in a reply file past it; a list that passes the files' bound is
// answered busy.
awaitable<ApiResult<http::Reply>> entries(const http::AppState& state, http::Request& request,
                                          records::StatusQuery query) {
    // Empty until `expect` runs, since the writer is built from the number of entries. `take` and
    // the finish below dereference it unchecked, so `expect` has to come before the first entry,
    // and for an empty list as well.
    std::optional<records::ItemsText> text;
    const ListedEntrySink each{
        .expect = [&](std::size_t entries) { text.emplace(entries, request.reply_room); },
        .take = [&](const ListedEntry& entry) -> storage::Result<void> {
            if (!text->add(entry)) return storage::no_room_for_reply();
            return {};
        },
    };
    // The sink's lambdas refer to `text` and `request`; awaiting the list here keeps both alive
    // while another thread calls them. An error, a refused entry included, returns before the text
    // is finished.
    QV_CO_CHECK(
        co_await list_bank_entries(state, http::company_or_default(query.company_id), std::move(query.status), each));
    QV_CO_TRY(auto body, storage::whole_reply(std::move(*text).finish()));
    co_return http::json_text_reply(http::status::ok, std::move(body));
}

awaitable<ApiResult<http::Reply>> get_open_invoices(const http::AppState& state, http::Request&,
                                                    records::CompanyQuery query) {
    QV_CO_TRY(const auto open, co_await list_open_invoices(state, http::company_or_default(query.company_id)));
    co_return http::json_text_ok(records::object_text("items", open));
}

awaitable<ApiResult<http::Reply>> confirm(const http::AppState& state, http::Request& request,
                                          records::ConfirmBody body) {
    // The path names the bank line, the body the invoice to book it on.
    QV_CO_TRY(const auto booked,
              co_await confirm_bank_entry(state, http::company_or_default(body.company_id),
                                          std::string(request.param("id")), std::move(body.invoice_id)));
    // `invoice_status` belongs to the invoice, `status` to the line. A line of 40 booked on an
    // unpaid invoice of 100 answers paid 40 and open 60.
    records::ObjectText reply;
    reply.add("invoice_id", booked.invoice_id);
    reply.add("invoice_status", booked.invoice_status);
    reply.add("open", booked.open);
    reply.add("paid", booked.paid);
    reply.add("status", status_booked);
    co_return http::json_text_ok(reply.finish());
}

awaitable<ApiResult<http::Reply>> ignore(const http::AppState& state, http::Request& request,
                                         records::CompanyBody body) {
    // An id without a line gets the same reply, so the answer does not prove that a line was
    // changed.
    QV_CO_CHECK(
        co_await ignore_bank_entry(state, http::company_or_default(body.company_id), std::string(request.param("id"))));
    co_return http::json_text_ok(records::object_text("status", status_ignored));
}

awaitable<ApiResult<http::Reply>> payment_link(const http::AppState& state, http::Request& request,
                                               records::CompanyQuery query) {
    QV_CO_TRY(const auto link, co_await request_payment_link(state, http::company_or_default(query.company_id),
                                                             std::string(request.param("id"))));
    records::ObjectText reply;
    reply.add("provider_ref", link.provider_ref);
    reply.add("url", link.url);
    co_return http::json_text_ok(reply.finish());
}

}  // namespace

// Each route asks for a session caller. The `:id` segment must keep its name, as the handlers read
// it with param("id"), and the record type given to a wrapper must be the one its handler takes
// last.
http::Router routes() {
    using enum http::Caller;
    http::Router router;
    router.post("/api/v1/bankimport", session, http::with_body<records::bankimport::ImportBody>(import_statement));
    router.get("/api/v1/bankimport/entries", session, http::with_query<records::StatusQuery>(entries));
    router.get("/api/v1/bankimport/open-invoices", session, http::with_query<records::CompanyQuery>(get_open_invoices));
    router.post("/api/v1/bankimport/entries/:id/confirm", session, http::with_body<records::ConfirmBody>(confirm));
    router.post("/api/v1/bankimport/entries/:id/ignore", session, http::with_body<records::CompanyBody>(ignore));
    router.post("/api/v1/invoices/:id/payment-link", session, http::with_query<records::CompanyQuery>(payment_link));
    return router;
}

}  // namespace quorvane::bank
