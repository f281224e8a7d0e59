#include "invoicing/routes.hpp"

#include "http/extract.hpp"
#include "webhooks/service.hpp"
#include "common/dates.hpp"
#include "common/ids.hpp"
#include "invoicing/amount_rules.hpp"
#include "invoicing/kind_rules.hpp"
#include "invoicing/filter_rules.hpp"
#include "records/json_writer.hpp"
#include "records/payment_records.hpp"
#include "records/query_records.hpp"
#include "invoicing/store.hpp"
#include "invoicing/payment_store.hpp"
#include "storage/pool.hpp"
#include "relations/service.hpp"
#include "storage/settings.hpp"

namespace quorvane::invoicing {
namespace {

namespace asio = boost::asio;

using invoicing::PaymentSummary;
using records::CompanyQuery;
using records::DocKind;
using records::Invoice;
using records::InvoiceStatus;
using storage::Connection;

// The answer of a transaction job: the database's own failure (which rolls the
// transaction back), or the operation's outcome. A refusal is only ever given
// before the job has written anything, so committing it changes nothing.
template <typename T>
using Step = storage::Result<Checked<T>>;

template <typename T>
Step<T> refused(http::ApiError error) {
    return Step<T>(std::in_place, std::unexpect, std::move(error));
}

template <typename T>
Step<T> accepted(T value) {
    return Step<T>(std::in_place, std::in_place, std::move(value));
}

Step<void> accepted() { return Step<void>(std::in_place); }

// A failed step of another result type, passed on unchanged.
template <typename T, typename U>
Step<T> passed_on(const Step<U>& failed) {
    if (!failed) return std::unexpected(failed.error());
    return refused<T>(failed->error());
}

template <typename T>
Checked<T> settled(Step<T> step) {
    if (!step) return std::unexpected(http::storage_error(step.error()));
    return std::move(*step);
}

// Rolls the transaction back after it has written: the request fails whole.
std::unexpected<storage::StorageError> roll_back(std::string reason) {
    return storage::storage_error(storage::StorageError::Kind::other, std::move(reason));
}

http::ApiError unknown_relation() { return http::validation_error("error.invoice.unknown_relation"); }
http::ApiError not_draft() { return http::validation_error("error.invoice.not_draft"); }

// The relation test of every write that names a customer.
Step<void> require_relation(Connection& conn, const Invoice& invoice) {
    auto known = relations::relation_exists(conn, invoice.company_id, invoice.relation_id);
    if (!known) return std::unexpected(known.error());
    if (!*known) return refused<void>(unknown_relation());
    return accepted();
}

// Why a conditional draft write changed nothing: the document is gone, or it is no
// draft any more.
Step<void> draft_write_missed(Connection& conn, const std::string& company_id, const std::string& id) {
    auto present = invoicing::invoice_exists(conn, company_id, id);
    if (!present) return std::unexpected(present.error());
    return refused<void>(*present ? not_draft() : http::not_found("Invoice", id));
}

std::optional<Decimal> gross_of(const Invoice& invoice) {
    auto totals = invoicing::compute_totals(invoice.lines, invoice.prices_include_vat);
    if (!totals) return std::nullopt;
    return totals->gross;
}

// Announces an event with the document as it is stored now; a document that
// cannot be read back is not announced.
asio::awaitable<void> announce(const http::AppState& state, std::string company_id, std::string id, std::string_view event) {
    auto stored = co_await invoicing::select_invoice(*state.pool, company_id, id);
    if (!stored || !*stored) co_return;
    webhooks::emit_event(state, company_id, std::string(event), webhooks::invoice_event_data(**stored, gross_of(**stored)));
}

// The stored draft that an edit or delete acts on: 404 when there is none,
// "error.invoice.not_draft" when it is finalized.
asio::awaitable<Checked<Invoice>> stored_draft(storage::Pool& pool, std::string company_id, std::string id) {
    auto stored = co_await get_invoice(pool, company_id, id);
    if (!stored) co_return std::unexpected(stored.error());
    if (!*stored) co_return std::unexpected(http::not_found("Invoice", id));
    if ((*stored)->status != InvoiceStatus::draft) co_return std::unexpected(not_draft());
    co_return std::move(**stored);
}

// Replaces a draft with `invoice` (company and id already set); the stored number
// is kept, the status stays draft.
asio::awaitable<Checked<void>> update_invoice(storage::Pool& pool, Invoice invoice) {
    auto stored = co_await stored_draft(pool, invoice.company_id, invoice.id);
    if (!stored) co_return std::unexpected(stored.error());
    if (auto valid = invoicing::validate_invoice(invoice); !valid)
        co_return std::unexpected(invoice_error(valid.error()));
    invoice.status = InvoiceStatus::draft;
    invoice.number = stored->number;
    auto step = co_await pool.transaction([&](Connection& conn) -> Step<void> {
        if (auto known = require_relation(conn, invoice); !known || !*known) return known;
        auto written = invoicing::update_draft_row(conn, invoice);
        if (!written) return std::unexpected(written.error());
        if (!*written) return draft_write_missed(conn, invoice.company_id, invoice.id);
        return accepted();
    });
    co_return settled(std::move(step));
}

asio::awaitable<Checked<void>> delete_invoice(storage::Pool& pool, std::string company_id, std::string id) {
    auto stored = co_await stored_draft(pool, company_id, id);
    if (!stored) co_return std::unexpected(stored.error());
    auto step = co_await pool.transaction([&](Connection& conn) -> Step<void> {
        auto removed = invoicing::delete_draft_row(conn, company_id, id);
        if (!removed) return std::unexpected(removed.error());
        if (!*removed) return draft_write_missed(conn, company_id, id);
        return accepted();
    });
    co_return settled(std::move(step));
}

struct Finalized {
    std::string number;
    bool numbered_now = false;
};

// Reads, checks and numbers the document in one transaction: the counter value is
// used up only together with the write of the number.
Step<Finalized> number_document(Connection& conn, const std::string& company_id, const std::string& id) {
    auto stored = invoicing::select_invoice(conn, company_id, id);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return refused<Finalized>(http::not_found("Invoice", id));
    const Invoice& invoice = **stored;
    if (invoice.number) return accepted(Finalized{*invoice.number, false});
    if (auto valid = invoicing::validate_invoice(invoice); !valid)
        return refused<Finalized>(invoice_error(valid.error()));
    if (auto known = require_relation(conn, invoice); !known || !*known) return passed_on<Finalized>(known);
    auto number = invoicing::next_document_number(conn, company_id, invoice.kind, invoice.issue_date.year);
    if (!number) return std::unexpected(number.error());
    auto assigned = invoicing::assign_number(conn, company_id, id, *number);
    if (!assigned) return std::unexpected(assigned.error());
    if (!*assigned) return roll_back("document was numbered meanwhile");
    return accepted(Finalized{*number, true});
}

// A payment that a settlement records before it recomputes the status.
struct PaymentToRecord {
    std::optional<Decimal> amount;  // none: what is still open, when above zero
    std::string paid_on;
    std::string method;
    std::optional<std::string> reference;
};

struct Settlement {
    PaymentSummary summary;
    bool became_paid = false;
};

// The amount to record: the given one, or the open remainder (none when nothing
// is open), read under the transaction's lock.
storage::Result<std::optional<Decimal>> amount_to_record(Connection& conn, const std::string& company_id,
                                                         const std::string& id, const Decimal& total,
                                                         const PaymentToRecord& payment) {
    if (payment.amount) return payment.amount;
    auto paid = invoicing::sum_payments(conn, company_id, id);
    if (!paid) return std::unexpected(paid.error());
    auto open = invoicing::open_remainder(total, *paid);
    if (!open) return roll_back("open amount out of range");
    return *open;
}

Step<void> record(Connection& conn, const std::string& company_id, const std::string& id, const Decimal& total,
                  const PaymentToRecord& payment) {
    auto amount = amount_to_record(conn, company_id, id, total, payment);
    if (!amount) return std::unexpected(amount.error());
    if (!*amount) return accepted();
    const std::string text = (*amount)->to_string();
    auto inserted = invoicing::insert_payment(
        conn, invoicing::NewPayment{company_id, id, text, payment.paid_on, payment.method, payment.reference});
    if (!inserted) return std::unexpected(inserted.error());
    return accepted();
}

// Records `payment` (when given) and writes the status that all payments give the
// document, in one transaction. The previous status is read under the same lock,
// so only one settlement sees the step into paid.
Step<Settlement> settle_in(Connection& conn, const std::string& company_id, const std::string& id, const Decimal& total,
                           const std::optional<PaymentToRecord>& payment) {
    auto previous = invoicing::select_invoice_status(conn, company_id, id);
    if (!previous) return std::unexpected(previous.error());
    if (!*previous) return refused<Settlement>(http::not_found("Invoice", id));
    if (payment)
        if (auto recorded = record(conn, company_id, id, total, *payment); !recorded || !*recorded)
            return passed_on<Settlement>(recorded);
    auto paid = invoicing::sum_payments(conn, company_id, id);
    if (!paid) return std::unexpected(paid.error());
    const auto status = invoicing::paid_status(total, *paid, **previous);
    if (auto done = invoicing::set_invoice_status(conn, company_id, id, status); !done)
        return std::unexpected(done.error());
    auto open = total.sub(*paid);
    if (!open) return roll_back("open amount out of range");
    return accepted(
        Settlement{PaymentSummary{*paid, *open}, status == InvoiceStatus::paid && **previous != InvoiceStatus::paid});
}

asio::awaitable<Checked<PaymentSummary>> settle(const http::AppState& state, std::string company_id, std::string id,
                                                Decimal total, std::optional<PaymentToRecord> payment) {
    auto step = co_await state.pool->transaction(
        [&](Connection& conn) { return settle_in(conn, company_id, id, total, payment); });
    auto settlement = settled(std::move(step));
    if (!settlement) co_return std::unexpected(settlement.error());
    if (settlement->became_paid) co_await announce(state, company_id, id, webhooks::event_invoice_paid);
    co_return settlement->summary;
}

// The gross total, computed before anything is written.
Checked<Decimal> gross_total(const Invoice& invoice) {
    auto totals = invoicing::compute_totals(invoice.lines, invoice.prices_include_vat);
    if (!totals) return std::unexpected(invoice_error(totals.error()));
    return totals->gross;
}

nlohmann::json write_reply(std::string_view id, std::string_view status) {
    return {{"id", std::string(id)}, {"status", std::string(status)}};
}

nlohmann::json summary_reply(const PaymentSummary& summary, std::string_view status) {
    nlohmann::json out = nlohmann::json::object();
    records::json_field_decimal(out, "open", summary.open);
    records::json_field_decimal(out, "paid", summary.paid);
    records::json_field_string(out, "status", status);
    return out;
}

nlohmann::json payment_to_json(const invoicing::PaymentEntry& payment) {
    nlohmann::json out = nlohmann::json::object();
    records::json_field_string(out, "amount", payment.amount);
    records::json_field_string(out, "id", payment.id);
    records::json_field_string(out, "method", payment.method);
    records::json_field_string(out, "paid_on", payment.paid_on);
    records::json_field_opt_string(out, "reference", payment.reference);
    return out;
}

// What the full view shows beside the document, read on one connection.
struct ViewExtras {
    std::optional<invoicing::LedgerBooking> booking;
    Decimal paid;
    std::vector<invoicing::PaymentEntry> payments;
};

storage::Result<ViewExtras> view_extras(Connection& conn, const std::string& company_id, const std::string& id) {
    auto booking = invoicing::select_ledger_booking(conn, company_id, id);
    if (!booking) return std::unexpected(booking.error());
    auto paid = invoicing::sum_payments(conn, company_id, id);
    if (!paid) return std::unexpected(paid.error());
    auto payments = invoicing::select_payments(conn, company_id, id);
    if (!payments) return std::unexpected(payments.error());
    return ViewExtras{std::move(*booking), *paid, std::move(*payments)};
}

// --- handlers -------------------------------------------------------------

asio::awaitable<http::Reply> list_documents(const http::AppState& state, http::Request&, records::InvoiceListQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    auto documents = co_await list_invoices(*state.pool, company, invoicing::parse_kind_filter(query.kind),
                                            invoicing::parse_status_filter(query.status));
    if (!documents) co_return http::error_response(documents.error());
    nlohmann::json items = nlohmann::json::array();
    for (const auto& document : *documents) items.push_back(invoice_view(document));
    co_return http::json_ok({{"items", std::move(items)}});
}

asio::awaitable<http::Reply> get_document(const http::AppState& state, http::Request& req, CompanyQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    const std::string id(req.param("id"));
    auto stored = co_await get_invoice(*state.pool, company, id);
    if (!stored) co_return http::error_response(stored.error());
    if (!*stored) co_return http::error_response(http::not_found("Invoice", id));
    auto extras = co_await state.pool->run([&](Connection& conn) { return view_extras(conn, company, id); });
    if (!extras) co_return http::error_response(http::storage_error(extras.error()));
    auto open = gross_of(**stored).value_or(Decimal::zero()).sub(extras->paid);
    if (!open) co_return http::error_response(http::internal_error("open amount out of range"));

    nlohmann::json view = invoice_view(**stored);
    if (extras->booking) {
        nlohmann::json ledger = nlohmann::json::object();
        records::json_field_string(ledger, "booking_ref", extras->booking->booking_ref);
        records::json_field_string(ledger, "document_number", extras->booking->document_number);
        view["ledger"] = std::move(ledger);
    }
    records::json_field_decimal(view, "paid", extras->paid);
    records::json_field_decimal(view, "open", *open);
    records::json_field_list(view, "payments", extras->payments, payment_to_json);
    co_return http::json_ok(view);
}

asio::awaitable<http::Reply> preview_totals(const http::AppState&, http::Request&, records::PreviewBody body) {
    auto totals = invoicing::compute_totals(body.lines, body.prices_include_vat);
    if (!totals) co_return http::error_response(invoice_error(totals.error()));
    co_return http::json_ok({{"totals", records::to_json(*totals)}});
}

asio::awaitable<http::Reply> doc_kinds(const http::AppState& state, http::Request&, CompanyQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    const bool quotes = co_await doc_kind_enabled(*state.pool, company, DocKind::quote);
    const bool orders = co_await doc_kind_enabled(*state.pool, company, DocKind::order);
    co_return http::json_ok({{"orders", orders}, {"quotes", quotes}});
}

asio::awaitable<http::Reply> create_document(const http::AppState& state, http::Request&, CompanyQuery query, Invoice body) {
    body.company_id = http::company_or_default(query.company_id);
    if (!co_await doc_kind_enabled(*state.pool, body.company_id, body.kind))
        co_return http::error_response(http::validation_error("error.invoice.kind_disabled"));
    auto id = co_await create_invoice(*state.pool, std::move(body));
    if (!id) co_return http::error_response(id.error());
    co_return http::json_ok(write_reply(*id, "created"));
}

asio::awaitable<http::Reply> update_document(const http::AppState& state, http::Request& req, CompanyQuery query, Invoice body) {
    body.company_id = http::company_or_default(query.company_id);
    body.id = std::string(req.param("id"));
    const std::string id = body.id;
    auto updated = co_await update_invoice(*state.pool, std::move(body));
    if (!updated) co_return http::error_response(updated.error());
    co_return http::json_ok(write_reply(id, "updated"));
}

asio::awaitable<http::Reply> delete_document(const http::AppState& state, http::Request& req, CompanyQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    const std::string id(req.param("id"));
    auto deleted = co_await delete_invoice(*state.pool, company, id);
    if (!deleted) co_return http::error_response(deleted.error());
    co_return http::json_ok(write_reply(id, "deleted"));
}

asio::awaitable<http::Reply> finalize_document(const http::AppState& state, http::Request& req, CompanyQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    const std::string id(req.param("id"));
    auto number = co_await finalize_invoice(state, company, id);
    if (!number) co_return http::error_response(number.error());
    co_return http::json_ok({{"id", id}, {"number", *number}, {"status", "finalized"}});
}

asio::awaitable<http::Reply> convert_document(const http::AppState& state, http::Request& req, records::ConvertQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    const std::string source_id(req.param("id"));
    const DocKind target = invoicing::convert_target(query.to);
    if (!co_await doc_kind_enabled(*state.pool, company, target))
        co_return http::error_response(http::validation_error("error.invoice.kind_disabled"));
    auto id = co_await convert_invoice(*state.pool, company, source_id, target);
    if (!id) co_return http::error_response(id.error());
    co_return http::json_ok({{"id", *id}, {"kind", std::string(records::enum_text(target))}, {"status", "converted"}});
}

asio::awaitable<http::Reply> record_payment(const http::AppState& state, http::Request& req, CompanyQuery query,
                                      records::PaymentBody body) {
    const std::string company = http::company_or_default(query.company_id ? query.company_id : body.company_id);
    const std::string id(req.param("id"));
    auto invoice = co_await load_finalized_invoice(state, company, id);
    if (!invoice) co_return http::error_response(invoice.error());
    auto amount = invoicing::read_payment_amount(body.amount);
    if (!amount || *amount <= Decimal::zero())
        co_return http::error_response(http::validation_error("error.payment.invalid_amount"));
    auto paid_on = invoicing::payment_date(body.paid_on, today_local());
    if (!paid_on) co_return http::error_response(http::validation_error("error.payment.invalid_date"));
    auto total = gross_total(*invoice);
    if (!total) co_return http::error_response(total.error());
    std::optional<PaymentToRecord> payment =
        PaymentToRecord{*amount, std::move(*paid_on), body.method.value_or("manual"), std::move(body.reference)};
    auto summary = co_await settle(state, company, id, *total, std::move(payment));
    if (!summary) co_return http::error_response(summary.error());
    co_return http::json_ok(summary_reply(*summary, "recorded"));
}

asio::awaitable<http::Reply> mark_invoice_paid(const http::AppState& state, http::Request& req, CompanyQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    const std::string id(req.param("id"));
    auto invoice = co_await load_finalized_invoice(state, company, id);
    if (!invoice) co_return http::error_response(invoice.error());
    auto total = gross_total(*invoice);
    if (!total) co_return http::error_response(total.error());
    std::optional<PaymentToRecord> remainder =
        PaymentToRecord{std::nullopt, format_date(today_local()), "manual", "volledig voldaan"};
    auto summary = co_await settle(state, company, id, *total, std::move(remainder));
    if (!summary) co_return http::error_response(summary.error());
    co_return http::json_ok(summary_reply(*summary, "paid"));
}

}  // namespace

http::ApiError invoice_error(invoicing::InvoiceError error) {
    if (error == invoicing::InvoiceError::out_of_range) return http::internal_error("amount out of range");
    return http::validation_error(std::string(invoicing::error_key(error)));
}

nlohmann::json invoice_view(const Invoice& invoice) {
    auto totals = invoicing::compute_totals(invoice.lines, invoice.prices_include_vat);
    return {{"invoice", records::to_json(invoice)},
            {"totals", totals ? records::to_json(*totals) : nlohmann::json(nullptr)}};
}

asio::awaitable<bool> doc_kind_enabled(storage::Pool& pool, std::string company_id, DocKind kind) {
    const auto key = invoicing::kind_switch_key(kind);
    if (!key) co_return true;
    const std::string setting(*key);
    const std::string fallback = "true";
    auto text = co_await storage::get_setting(pool, company_id, setting, fallback);
    co_return !text || storage::setting_is_on(*text, true);
}

asio::awaitable<Checked<std::string>> create_invoice(storage::Pool& pool, Invoice record) {
    record.id = new_uuid_hex();
    record.number.reset();
    record.status = InvoiceStatus::draft;
    if (auto valid = invoicing::validate_invoice(record); !valid)
        co_return std::unexpected(invoice_error(valid.error()));
    auto step = co_await pool.transaction([&](Connection& conn) -> Step<void> {
        if (auto known = require_relation(conn, record); !known || !*known) return known;
        if (auto done = invoicing::insert_invoice(conn, record); !done) return std::unexpected(done.error());
        return accepted();
    });
    if (auto stored = settled(std::move(step)); !stored) co_return std::unexpected(stored.error());
    co_return record.id;
}

asio::awaitable<Checked<std::optional<Invoice>>> get_invoice(storage::Pool& pool, std::string company_id,
                                                             std::string id) {
    auto stored = co_await invoicing::select_invoice(pool, company_id, id);
    if (!stored) co_return std::unexpected(http::storage_error(stored.error()));
    co_return std::move(*stored);
}

asio::awaitable<Checked<std::vector<Invoice>>> list_invoices(storage::Pool& pool, std::string company_id,
                                                             std::optional<DocKind> kind,
                                                             std::optional<InvoiceStatus> status) {
    auto documents = co_await invoicing::select_invoices(pool, company_id, kind, status);
    if (!documents) co_return std::unexpected(http::storage_error(documents.error()));
    co_return std::move(*documents);
}

asio::awaitable<Checked<std::string>> finalize_invoice(const http::AppState& state, std::string company_id, std::string id) {
    auto step =
        co_await state.pool->transaction([&](Connection& conn) { return number_document(conn, company_id, id); });
    auto finalized = settled(std::move(step));
    if (!finalized) co_return std::unexpected(finalized.error());
    if (finalized->numbered_now) co_await announce(state, company_id, id, webhooks::event_invoice_finalized);
    co_return finalized->number;
}

asio::awaitable<Checked<std::string>> convert_invoice(storage::Pool& pool, std::string company_id, std::string id,
                                                      DocKind target) {
    auto source = co_await get_invoice(pool, company_id, id);
    if (!source) co_return std::unexpected(source.error());
    if (!*source) co_return std::unexpected(http::not_found("Invoice", id));
    Invoice copy = invoicing::converted_copy(**source, target);
    co_return co_await create_invoice(pool, std::move(copy));
}

asio::awaitable<Checked<Invoice>> load_finalized_invoice(const http::AppState& state, std::string company_id,
                                                         std::string id) {
    auto stored = co_await get_invoice(*state.pool, company_id, id);
    if (!stored) co_return std::unexpected(stored.error());
    if (!*stored) co_return std::unexpected(http::not_found("Invoice", id));
    if (!(*stored)->number) co_return std::unexpected(http::validation_error("error.payment.not_finalized"));
    co_return std::move(**stored);
}

asio::awaitable<Checked<PaymentSummary>> refresh_payment_status(const http::AppState& state, std::string company_id,
                                                                Invoice invoice) {
    auto total = gross_total(invoice);
    if (!total) co_return std::unexpected(total.error());
    std::optional<PaymentToRecord> nothing;
    co_return co_await settle(state, company_id, invoice.id, *total, std::move(nothing));
}

asio::awaitable<Checked<void>> register_payment(const http::AppState& state, std::string company_id, std::string id,
                                                std::optional<std::string> reference) {
    auto stored = co_await get_invoice(*state.pool, company_id, id);
    if (!stored) co_return std::unexpected(stored.error());
    if (!*stored) co_return std::unexpected(http::not_found("Invoice", id));
    auto total = gross_total(**stored);
    if (!total) co_return std::unexpected(total.error());
    if (*total <= Decimal::zero()) co_return Checked<void>{};
    std::optional<PaymentToRecord> remainder =
        PaymentToRecord{std::nullopt, format_date(today_local()), "external", std::move(reference)};
    auto summary = co_await settle(state, company_id, id, *total, std::move(remainder));
    if (!summary) co_return std::unexpected(summary.error());
    co_return Checked<void>{};
}

http::Router routes() {
    using records::ConvertQuery;
    using records::InvoiceListQuery;
    using records::PaymentBody;
    using records::PreviewBody;
    http::Router router;
    router.get("/api/v1/invoices", http::with_query<InvoiceListQuery>(list_documents));
    router.post("/api/v1/invoices", http::with_query_body<CompanyQuery, Invoice>(create_document));
    router.post("/api/v1/invoices/preview", http::with_body<PreviewBody>(preview_totals));
    router.get("/api/v1/invoices/:id", http::with_query<CompanyQuery>(get_document));
    router.put("/api/v1/invoices/:id", http::with_query_body<CompanyQuery, Invoice>(update_document));
    router.del("/api/v1/invoices/:id", http::with_query<CompanyQuery>(delete_document));
    router.post("/api/v1/invoices/:id/finalize", http::with_query<CompanyQuery>(finalize_document));
    router.post("/api/v1/invoices/:id/convert", http::with_query<ConvertQuery>(convert_document));
    router.post("/api/v1/invoices/:id/payments", http::with_query_body<CompanyQuery, PaymentBody>(record_payment));
    router.post("/api/v1/invoices/:id/mark-paid", http::with_query<CompanyQuery>(mark_invoice_paid));
    router.get("/api/v1/doc-kinds", http::with_query<CompanyQuery>(doc_kinds));
    return router;
}

}  // namespace quorvane::invoicing
