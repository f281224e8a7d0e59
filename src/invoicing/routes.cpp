/*
 * Serves the HTTP endpoints for documents, their payments and the kinds a company may use. Each
 * handler settles the company first where it needs one, then runs a service function through a
 * storage read or transaction and writes the JSON reply; a failed step ends the handler with its
 * error. Announcements come after the transaction has succeeded, so a refused change is not
 * announced. Both payment handlers load the finalized document, build a PaymentToRecord and end in
 * settled_reply. The routes function at the end ties paths to handlers.
 */
#include "invoicing/routes.hpp"

#include "common/dates.hpp"
#include "common/try.hpp"
#include "http/company.hpp"
#include "http/extract.hpp"
#include "invoicing/amount_rules.hpp"
#include "invoicing/document_reads.hpp"
#include "invoicing/filter_rules.hpp"
#include "invoicing/kind_rules.hpp"
#include "invoicing/payment_store.hpp"
#include "invoicing/service.hpp"
#include "records/error_catalogue.hpp"
#include "records/payment_records.hpp"
#include "records/query_records.hpp"
#include "records/record_text_writer.hpp"
#include "storage/operations.hpp"

namespace quorvane::invoicing {
namespace {

namespace asio = boost::asio;

using records::CompanyQuery;
using records::DocKind;
using records::Invoice;
using Answer = asio::awaitable<http::ApiResult<http::Reply>>;

http::ApiError kind_disabled() { return http::validation_error(records::error_keys::invoice_kind_disabled); }

// `status` is a word about the request, "recorded" or "paid", chosen by the handler; it is not the
// document's own status. The open amount is negative after an overpayment.
http::Reply payment_reply(const PaymentSummary& summary, std::string_view status) {
    return http::json_text_ok(records::object_text("open", summary.open, "paid", summary.paid, "status", status));
}

Answer list_documents(const http::AppState& state, http::Request& request, records::InvoiceListQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    const auto kind = parse_kind_filter(query.kind);
    const auto status = parse_status_filter(query.status);
    // The matching documents are counted first and the count is handed to list_read with the reply
    // room. Both calls must get the same company, kind and status, or the count would not describe
    // the list being written.
    QV_CO_TRY(const auto rows, co_await storage::read(*state.pool, count_picked_documents, company,
                                                      DocumentSelection{.kind = kind, .status = status}));
    QV_CO_TRY(auto body, co_await storage::list_read(*state.pool, company, rows, list_invoices_text, company, kind,
                                                     status, request.reply_room));
    co_return http::json_text_reply(http::status::ok, std::move(body));
}

// The handler of GET /api/v1/invoices/:id, with the booking reader it was given.
auto get_document(BookingReader read_booking) {
    // The captures of a coroutine lambda live in the lambda object and not in the coroutine's
    // frame, so the handler object must outlive every request running in it. The reader is passed
    // on without a move because the same handler serves later requests.
    return [read_booking = std::move(read_booking)](const http::AppState& state, http::Request& req,
                                                    CompanyQuery query) -> Answer {
        const std::string company = http::company_or_default(query.company_id);
        QV_CO_TRY(auto view, co_await storage::read(*state.pool, invoice_detail_view, company,
                                                    std::string(req.param("id")), read_booking));
        co_return http::json_text_reply(http::status::ok, std::move(view));
    };
}

Answer preview_totals(const http::AppState&, http::Request&, records::PreviewBody body) {
    // Works from the body alone and stores nothing. The amount limit applies here too, so lines
    // whose amounts reach it are refused and no totals are shown for them.
    auto totals = compute_totals(body.lines, body.prices_include_vat, AmountBound::amount_limit);
    if (!totals) co_return std::unexpected(invoice_error(totals.error()));
    co_return http::json_text_ok(records::object_text("totals", *totals));
}

Answer doc_kinds(const http::AppState& state, http::Request&, CompanyQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    // Only quotes and orders are asked about, as kind_switch has no setting for the other kinds.
    const bool quotes = co_await doc_kind_enabled(*state.pool, company, DocKind::quote);
    const bool orders = co_await doc_kind_enabled(*state.pool, company, DocKind::order);
    co_return http::json_text_ok(records::object_text("orders", orders, "quotes", quotes));
}

Answer create_document(const http::AppState& state, http::Request&, CompanyQuery query, Invoice body) {
    // Overwrites whatever company the body carries, so the query decides where the document is
    // stored.
    body.company_id = http::company_or_default(query.company_id);
    // Checked before the transaction starts, so a disabled kind is refused without opening one.
    if (!co_await doc_kind_enabled(*state.pool, body.company_id, body.kind)) co_return std::unexpected(kind_disabled());
    // Counted in a statement of its own because the next one moves the body away, and the order in
    // which a call's arguments are evaluated is not fixed.
    const auto lines = static_cast<std::int64_t>(body.lines.size());
    QV_CO_TRY(const auto id, co_await storage::transaction_of(*state.pool, lines, create_invoice, std::move(body)));
    co_return http::write_reply(id, "created");
}

Answer update_document(const http::AppState& state, http::Request& req, CompanyQuery query, Invoice body) {
    body.company_id = http::company_or_default(query.company_id);
    // The id in the path replaces any id in the body, so the document addressed is the one
    // updated.
    body.id = std::string(req.param("id"));
    // A copy for the reply, since the body is moved into the transaction below.
    const std::string id = body.id;
    const auto lines = static_cast<std::int64_t>(body.lines.size());
    QV_CO_CHECK(co_await storage::transaction_of(*state.pool, lines, update_invoice, std::move(body)));
    co_return http::write_reply(id, "updated");
}

Answer delete_document(const http::AppState& state, http::Request& req, CompanyQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    const std::string id(req.param("id"));
    QV_CO_CHECK(co_await storage::transaction(*state.pool, delete_invoice, company, id));
    co_return http::write_reply(id, "deleted");
}

Answer finalize_document(const http::AppState& state, http::Request& req, CompanyQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    const std::string id(req.param("id"));
    QV_CO_TRY(const auto finalized, co_await storage::transaction(*state.pool, finalize_invoice, company, id));
    // Reached only when the transaction succeeded; moving it earlier could announce a document
    // whose finalizing was then refused.
    announce_finalized(state, company, finalized);
    co_return http::json_text_ok(records::object_text("id", id, "number", finalized.number, "status", "finalized"));
}

Answer convert_document(const http::AppState& state, http::Request& req, records::ConvertQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    // An unknown or absent `to` gives invoice, so this step cannot fail. The check below looks at
    // the target's switch only, which means the source's kind is not tested in this handler.
    const DocKind target = convert_target(query.to);
    if (!co_await doc_kind_enabled(*state.pool, company, target)) co_return std::unexpected(kind_disabled());
    QV_CO_TRY(const auto id, co_await storage::transaction(*state.pool, convert_invoice, company,
                                                           std::string(req.param("id")), target));
    // The id is the one convert_invoice returned, while the id in the path names the source
    // document.
    co_return http::json_text_ok(
        records::object_text("id", id, "kind", records::enum_text(target), "status", "converted"));
}

// Records `payment` on the document in a transaction of its own; once it has
// committed, announces `invoice.paid` when the document has just become paid.
Answer settled_reply(const http::AppState& state, const std::string& company, Invoice invoice, PaymentToRecord payment,
                     std::string_view status) {
    // Taken before the invoice is moved into the transaction, because the announcement still needs
    // it.
    const std::string id = invoice.id;
    QV_CO_TRY(const auto settled, co_await storage::transaction(*state.pool, settle_payment, company,
                                                                std::move(invoice), std::move(payment)));
    if (settled.became_paid) co_await announce_paid(state, company, id);
    co_return payment_reply(settled.summary, status);
}

// The document is checked first, then the amount, then the date.
Answer record_payment(const http::AppState& state, http::Request& req, CompanyQuery query, records::PaymentBody body) {
    // The query's company wins over the body's; company_or_default then settles the case where
    // neither is given.
    const std::string company = http::company_or_default(query.company_id ? query.company_id : body.company_id);
    QV_CO_TRY(auto invoice,
              co_await storage::read(*state.pool, load_finalized_invoice, company, std::string(req.param("id"))));
    const auto amount = read_payment_amount(body.amount);
    // Text that is not a number gets the same answer as zero, so "abc" and "0" both lead to the
    // invalid payment amount key.
    if (!amount) co_return std::unexpected(invoice_error(InvoiceError::paid_not_above_zero));
    // A blank date is today; any other must read, as the payment checks.
    const auto paid_on = payment_date(body.paid_on, today_local());
    // A date that payment_date could not read is not refused here but inside of_amount, after its
    // amount checks. With an amount of -5 and a bad date, the client therefore hears about the
    // amount. Without a method the payment is stored as "manual".
    QV_CO_TRY(auto payment,
              made_payment(PaymentToRecord::of_amount(*amount, paid_on.value_or(""), body.method.value_or("manual"),
                                                      std::move(body.reference))));
    co_return co_await settled_reply(state, company, std::move(invoice), std::move(payment), "recorded");
}

// Pays what is still open, dated today.
Answer mark_invoice_paid(const http::AppState& state, http::Request& req, CompanyQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    QV_CO_TRY(auto invoice,
              co_await storage::read(*state.pool, load_finalized_invoice, company, std::string(req.param("id"))));
    // The payment carries no amount, which stands for whatever is open when settle_payment stores
    // it, so no figure worked out earlier can be out of date by then.
    QV_CO_TRY(auto remainder,
              made_payment(PaymentToRecord::of_remainder(format_date(today_local()), "manual", "volledig voldaan")));
    co_return co_await settled_reply(state, company, std::move(invoice), std::move(remainder), "paid");
}

}  // namespace

// Builds the whole route table, with every route open to `session` callers. The wrappers read the
// query and body into the record types named in their template arguments, which must match the
// handler's parameters.
http::Router routes(BookingReader read_booking) {
    using records::ConvertQuery;
    using records::InvoiceListQuery;
    using records::PaymentBody;
    using records::PreviewBody;
    using enum http::Caller;
    http::Router router;
    router.get("/api/v1/invoices", session, http::with_query<InvoiceListQuery>(list_documents));
    router.post("/api/v1/invoices", session, http::with_query_body<CompanyQuery, Invoice>(create_document));
    // Shares its shape with the :id path, but no POST is registered on that path, so the two do
    // not compete.
    router.post("/api/v1/invoices/preview", session, http::with_body<PreviewBody>(preview_totals));
    // The reader is moved into this handler, so no route added below may use `read_booking`.
    router.get("/api/v1/invoices/:id", session, http::with_query<CompanyQuery>(get_document(std::move(read_booking))));
    router.put("/api/v1/invoices/:id", session, http::with_query_body<CompanyQuery, Invoice>(update_document));
    router.del("/api/v1/invoices/:id", session, http::with_query<CompanyQuery>(delete_document));
    router.post("/api/v1/invoices/:id/finalize", session, http::with_query<CompanyQuery>(finalize_document));
    // Takes ConvertQuery where its neighbours take CompanyQuery, because the target kind arrives
    // in the query.
    router.post("/api/v1/invoices/:id/convert", session, http::with_query<ConvertQuery>(convert_document));
    router.post("/api/v1/invoices/:id/payments", session,
                http::with_query_body<CompanyQuery, PaymentBody>(record_payment));
    // Reads no body: the handler sets the date, method and reference itself.
    router.post("/api/v1/invoices/:id/mark-paid", session, http::with_query<CompanyQuery>(mark_invoice_paid));
    router.get("/api/v1/doc-kinds", session, http::with_query<CompanyQuery>(doc_kinds));
    return router;
}

}  // namespace quorvane::invoicing
