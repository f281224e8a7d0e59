#include "invoicing/routes.hpp"

#include "common/dates.hpp"
#include "common/try.hpp"
#include "http/company.hpp"
#include "http/extract.hpp"
#include "http/large_reply.hpp"
#include "invoicing/amount_rules.hpp"
#include "invoicing/filter_rules.hpp"
#include "invoicing/kind_rules.hpp"
#include "invoicing/payment_store.hpp"
#include "invoicing/service.hpp"
#include "records/json_writer.hpp"
#include "records/payment_records.hpp"
#include "records/query_records.hpp"

namespace quorvane::invoicing {
namespace {

namespace asio = boost::asio;

using records::CompanyQuery;
using records::DocKind;
using records::Invoice;
using Answer = asio::awaitable<http::ApiResult<http::Reply>>;

http::ApiError kind_disabled() { return http::validation_error("error.invoice.kind_disabled"); }

http::Reply payment_reply(const PaymentSummary& summary, std::string_view status) {
    nlohmann::json out = nlohmann::json::object();
    records::json_field_decimal(out, "open", summary.open);
    records::json_field_decimal(out, "paid", summary.paid);
    records::json_field_string(out, "status", status);
    return http::json_ok(out);
}

Answer list_documents(const http::AppState& state, http::Request& request, records::InvoiceListQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    QV_CO_TRY(auto body, co_await list_invoices_text(*state.pool, company, parse_kind_filter(query.kind),
                                                     parse_status_filter(query.status), request.reply_room));
    co_return http::json_text_reply(http::status::ok, std::move(body));
}

// Room for the documents the list's filters pick, not for the whole company. A
// query that cannot be read estimates nothing: the handler refuses it.
asio::awaitable<http::ApiResult<std::size_t>> estimate_list(const http::AppState& state, http::Request& req) {
    auto query = records::read_query<records::InvoiceListQuery>(req.query);
    if (!query) co_return std::size_t{0};
    co_return co_await documents_reply_estimate(
        *state.pool, http::company_or_default(query->company_id), document_list_size,
        {.kind = parse_kind_filter(query->kind), .status = parse_status_filter(query->status)});
}

// The handler of GET /api/v1/invoices/:id, with the booking reader it was given.
auto get_document(BookingReader read_booking) {
    return [read_booking = std::move(read_booking)](const http::AppState& state, http::Request& req,
                                                    CompanyQuery query) -> Answer {
        const std::string company = http::company_or_default(query.company_id);
        QV_CO_TRY(const auto view,
                  co_await invoice_detail_view(*state.pool, company, std::string(req.param("id")), read_booking));
        co_return http::json_ok(view);
    };
}

Answer preview_totals(const http::AppState&, http::Request&, records::PreviewBody body) {
    auto totals = compute_totals(body.lines, body.prices_include_vat, AmountBound::amount_limit);
    if (!totals) co_return std::unexpected(invoice_error(totals.error()));
    co_return http::json_ok({{"totals", records::to_json(*totals)}});
}

Answer doc_kinds(const http::AppState& state, http::Request&, CompanyQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    const bool quotes = co_await doc_kind_enabled(*state.pool, company, DocKind::quote);
    const bool orders = co_await doc_kind_enabled(*state.pool, company, DocKind::order);
    co_return http::json_ok({{"orders", orders}, {"quotes", quotes}});
}

Answer create_document(const http::AppState& state, http::Request&, CompanyQuery query, Invoice body) {
    body.company_id = http::company_or_default(query.company_id);
    if (!co_await doc_kind_enabled(*state.pool, body.company_id, body.kind)) co_return std::unexpected(kind_disabled());
    QV_CO_TRY(const auto id, co_await create_invoice(*state.pool, std::move(body)));
    co_return http::write_reply(id, "created");
}

Answer update_document(const http::AppState& state, http::Request& req, CompanyQuery query, Invoice body) {
    body.company_id = http::company_or_default(query.company_id);
    body.id = std::string(req.param("id"));
    const std::string id = body.id;
    QV_CO_CHECK(co_await update_invoice(*state.pool, std::move(body)));
    co_return http::write_reply(id, "updated");
}

Answer delete_document(const http::AppState& state, http::Request& req, CompanyQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    const std::string id(req.param("id"));
    QV_CO_CHECK(co_await delete_invoice(*state.pool, company, id));
    co_return http::write_reply(id, "deleted");
}

Answer finalize_document(const http::AppState& state, http::Request& req, CompanyQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    const std::string id(req.param("id"));
    QV_CO_TRY(const auto number, co_await finalize_invoice(state, company, id));
    co_return http::json_ok({{"id", id}, {"number", number}, {"status", "finalized"}});
}

Answer convert_document(const http::AppState& state, http::Request& req, records::ConvertQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    const DocKind target = convert_target(query.to);
    if (!co_await doc_kind_enabled(*state.pool, company, target)) co_return std::unexpected(kind_disabled());
    QV_CO_TRY(const auto id, co_await convert_invoice(*state.pool, company, std::string(req.param("id")), target));
    co_return http::json_ok({{"id", id}, {"kind", std::string(records::enum_text(target))}, {"status", "converted"}});
}

// The document is checked first, then the amount, then the date.
Answer record_payment(const http::AppState& state, http::Request& req, CompanyQuery query, records::PaymentBody body) {
    const std::string company = http::company_or_default(query.company_id ? query.company_id : body.company_id);
    QV_CO_TRY(auto invoice, co_await load_finalized_invoice(state, company, std::string(req.param("id"))));
    auto amount = read_payment_amount(body.amount);
    if (!amount || *amount <= Decimal::zero())
        co_return std::unexpected(http::validation_error("error.payment.invalid_amount"));
    auto paid_on = payment_date(body.paid_on, today_local());
    if (!paid_on) co_return std::unexpected(http::validation_error("error.payment.invalid_date"));
    PaymentToRecord payment{*amount, std::move(*paid_on), body.method.value_or("manual"), std::move(body.reference)};
    QV_CO_TRY(const auto summary, co_await settle_payment(state, company, std::move(invoice), std::move(payment)));
    co_return payment_reply(summary, "recorded");
}

// Pays what is still open, dated today.
Answer mark_invoice_paid(const http::AppState& state, http::Request& req, CompanyQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    QV_CO_TRY(auto invoice, co_await load_finalized_invoice(state, company, std::string(req.param("id"))));
    PaymentToRecord remainder{std::nullopt, format_date(today_local()), "manual", "volledig voldaan"};
    QV_CO_TRY(const auto summary, co_await settle_payment(state, company, std::move(invoice), std::move(remainder)));
    co_return payment_reply(summary, "paid");
}

}  // namespace

http::Router routes(BookingReader read_booking) {
    using records::ConvertQuery;
    using records::InvoiceListQuery;
    using records::PaymentBody;
    using records::PreviewBody;
    using enum http::Caller;
    http::Router router;
    router.get("/api/v1/invoices", session,
               http::admitted(estimate_list, http::with_query<InvoiceListQuery>(list_documents)));
    router.post("/api/v1/invoices", session, http::with_query_body<CompanyQuery, Invoice>(create_document));
    router.post("/api/v1/invoices/preview", session, http::with_body<PreviewBody>(preview_totals));
    router.get("/api/v1/invoices/:id", session, http::with_query<CompanyQuery>(get_document(std::move(read_booking))));
    router.put("/api/v1/invoices/:id", session, http::with_query_body<CompanyQuery, Invoice>(update_document));
    router.del("/api/v1/invoices/:id", session, http::with_query<CompanyQuery>(delete_document));
    router.post("/api/v1/invoices/:id/finalize", session, http::with_query<CompanyQuery>(finalize_document));
    router.post("/api/v1/invoices/:id/convert", session, http::with_query<ConvertQuery>(convert_document));
    router.post("/api/v1/invoices/:id/payments", session,
                http::with_query_body<CompanyQuery, PaymentBody>(record_payment));
    router.post("/api/v1/invoices/:id/mark-paid", session, http::with_query<CompanyQuery>(mark_invoice_paid));
    router.get("/api/v1/doc-kinds", session, http::with_query<CompanyQuery>(doc_kinds));
    return router;
}

}  // namespace quorvane::invoicing
