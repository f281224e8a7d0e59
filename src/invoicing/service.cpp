#include "invoicing/service.hpp"

#include "common/dates.hpp"
#include "common/ids.hpp"
#include "common/text_map.hpp"
#include "common/try.hpp"
#include "http/large_reply.hpp"
#include "invoicing/amount_rules.hpp"
#include "invoicing/kind_rules.hpp"
#include "invoicing/lookup_store.hpp"
#include "invoicing/payment_store.hpp"
#include "invoicing/store.hpp"
#include "records/json_writer.hpp"
#include "records/record_text_writer.hpp"
#include "relations/service.hpp"
#include "storage/setting_reader.hpp"
#include "webhooks/service.hpp"

namespace quorvane::invoicing {
namespace {

namespace asio = boost::asio;

using records::DocKind;
using records::Invoice;
using records::InvoiceStatus;
using storage::Connection;

// Transaction jobs answer http::ApiResult; any error value rolls the transaction
// back. A refusal is only ever given before the job has written anything; an
// error value after a write makes the whole request fail.

http::ApiError unknown_relation() { return http::validation_error("error.invoice.unknown_relation"); }
http::ApiError not_draft() { return http::validation_error("error.invoice.not_draft"); }

// The relation test of every write that names a customer.
http::ApiResult<void> require_relation(Connection& conn, const Invoice& invoice) {
    QV_TRY(const bool known, relations::relation_exists(conn, invoice.company_id, invoice.relation_id));
    if (!known) return std::unexpected(unknown_relation());
    return {};
}

// Why a conditional draft write changed nothing: the document is gone, or it is no
// draft any more.
http::ApiError draft_write_missed(Connection& conn, const std::string& company_id, const std::string& id) {
    auto present = invoice_exists(conn, company_id, id);
    if (!present) return present.error();
    return *present ? not_draft() : http::not_found("Invoice", id);
}

// The gross total, computed before anything is written.
http::ApiResult<Decimal> gross_total(const Invoice& invoice) {
    auto totals = compute_totals(invoice.lines, invoice.prices_include_vat);
    if (!totals) return std::unexpected(invoice_error(totals.error()));
    return totals->gross;
}

// The gross total for an event; none when a line cannot be computed.
std::optional<Decimal> gross_of(const Invoice& invoice) {
    auto gross = gross_total(invoice);
    return gross ? std::optional<Decimal>(*gross) : std::nullopt;
}

// Announces an event with the document as it is stored now; a document that
// cannot be read back is not announced.
asio::awaitable<void> announce(const http::AppState& state, std::string company_id, std::string id,
                               std::string_view event) {
    auto stored = co_await select_invoice(*state.pool, company_id, id);
    if (!stored || !*stored) co_return;
    webhooks::emit_event(state, company_id, std::string(event),
                         webhooks::invoice_event_data(**stored, gross_of(**stored)));
}

// The stored draft that an edit or delete acts on: 404 when there is none,
// "error.invoice.not_draft" when it is finalized.
asio::awaitable<http::ApiResult<Invoice>> stored_draft(storage::Pool& pool, std::string company_id, std::string id) {
    QV_CO_TRY(auto stored, co_await get_invoice(pool, company_id, id));
    if (!stored) co_return std::unexpected(http::not_found("Invoice", id));
    if (stored->status != InvoiceStatus::draft) co_return std::unexpected(not_draft());
    co_return std::move(*stored);
}

// A fresh id, no number, status draft; then the document check.
http::ApiResult<void> as_new_draft(Invoice& record) {
    record.id = new_uuid_hex();
    record.number.reset();
    record.status = InvoiceStatus::draft;
    if (auto valid = validate_invoice(record); !valid) return std::unexpected(invoice_error(valid.error()));
    return {};
}

// --- transaction jobs -----------------------------------------------------

http::ApiResult<void> insert_new(Connection& conn, const Invoice& record) {
    QV_CHECK(require_relation(conn, record));
    QV_CHECK(insert_invoice(conn, record));
    return {};
}

// The row is rewritten only while it is still a draft, so an edit that raced a
// finalize or delete changes nothing.
http::ApiResult<void> rewrite_draft(Connection& conn, const Invoice& invoice) {
    QV_CHECK(require_relation(conn, invoice));
    QV_TRY(const bool written, update_draft_row(conn, invoice));
    if (!written) return std::unexpected(draft_write_missed(conn, invoice.company_id, invoice.id));
    return {};
}

http::ApiResult<void> remove_draft(Connection& conn, const std::string& company_id, const std::string& id) {
    QV_TRY(const bool removed, delete_draft_row(conn, company_id, id));
    if (!removed) return std::unexpected(draft_write_missed(conn, company_id, id));
    return {};
}

// Reads, checks and numbers the document in one transaction: the counter value is
// used up only together with the write of the number.
http::ApiResult<FinalizedInvoice> number_document(Connection& conn, const std::string& company_id,
                                                  const std::string& id) {
    QV_TRY(auto stored, select_invoice(conn, company_id, id));
    if (!stored) return std::unexpected(http::not_found("Invoice", id));
    Invoice& invoice = *stored;
    if (invoice.number) return FinalizedInvoice{*invoice.number, std::nullopt, {}};
    auto totals = checked_totals(invoice);
    if (!totals) return std::unexpected(invoice_error(totals.error()));
    QV_CHECK(require_relation(conn, invoice));
    QV_TRY(auto number, next_document_number(conn, company_id, invoice.kind, invoice.issue_date.year));
    QV_TRY(const bool assigned, assign_number(conn, company_id, id, number));
    // Rolls the drawn counter value back with the transaction: the request fails whole.
    if (!assigned) return std::unexpected(http::internal_error("document was numbered meanwhile"));
    // What assign_number wrote.
    invoice.number = number;
    invoice.status = InvoiceStatus::sent;
    return FinalizedInvoice{std::move(number), std::move(invoice), totals->gross};
}

// The amount to record: the given one, or the open remainder (none when nothing
// is open), computed from `paid`, the payments read under the transaction's lock.
std::expected<std::optional<Decimal>, InvoiceError> amount_to_record(const Decimal& total, const Decimal& paid,
                                                                     const PaymentToRecord& payment) {
    if (payment.amount) return payment.amount;
    return open_remainder(total, paid);
}

// Writes the payment only when it and the sums it makes can be written: the
// one insert of a payment, which every way in shares (the invoice routes and
// mark-paid, bank confirmations, the integration API, the connectors and the
// day close through register_payment_in), so that the bound on the total paid is
// checked against the sum read under the transaction's lock.
http::ApiResult<void> record_payment_row(Connection& conn, const std::string& company_id, const std::string& id,
                                         const Decimal& total, const PaymentToRecord& payment) {
    QV_TRY(const Decimal paid, sum_payments(conn, company_id, id));
    const auto amount = amount_to_record(total, paid, payment);
    if (!amount) return std::unexpected(invoice_error(amount.error()));
    if (!*amount) return {};
    if (auto after = summary_after_payment(total, paid, **amount); !after)
        return std::unexpected(invoice_error(after.error()));
    const std::string text = (*amount)->to_string();
    QV_CHECK(
        insert_payment(conn, NewPayment{company_id, id, text, payment.paid_on, payment.method, payment.reference}));
    return {};
}

// Whether `paid` leaves nothing open on the document: its lines compute as the
// views compute them, and `paid` reaches its gross total.
bool leaves_nothing_open(const Invoice& invoice, const Decimal& paid) {
    const auto totals = compute_totals(invoice.lines, invoice.prices_include_vat);
    if (!totals) return false;
    const auto open = open_amount(totals->gross, paid);
    return open && *open <= Decimal::zero();
}

// leaves_nothing_open for the document as it is stored now, its lines read under
// the transaction's lock.
storage::Result<bool> paid_in_full(Connection& conn, const std::string& company_id, const std::string& id,
                                   const Decimal& paid) {
    QV_TRY(const auto stored, select_invoice(conn, company_id, id));
    return stored && leaves_nothing_open(*stored, paid);
}

// The company's finalized invoices that are paid in full but not marked so
// (paid before the mark was kept, or by rows written by other means).
storage::Result<std::vector<std::string>> unmarked_paid_invoices(Connection& conn, std::string_view company_id) {
    const DocumentFilter open = open_invoices();
    QV_TRY(const auto paid, select_paid_of_documents(conn, company_id, open));
    std::vector<std::string> ids;
    const DocumentSink each{.take = [&](Invoice&& invoice) {
        const Decimal* payments = paid.find(invoice.id);
        if (payments && leaves_nothing_open(invoice, *payments)) ids.push_back(invoice.id);
    }};
    QV_CHECK(for_each_document_row(conn, company_id, open, each));
    return ids;
}

// Records `payment` (when given) and writes the status that all payments give the
// document, in one transaction. The previous status is read under the same lock,
// so only one settlement sees the step into paid.
http::ApiResult<SettledPayment> settle_in(Connection& conn, const std::string& company_id, const std::string& id,
                                          const Decimal& total, const std::optional<PaymentToRecord>& payment) {
    QV_TRY(const auto previous, select_invoice_status(conn, company_id, id));
    if (!previous) return std::unexpected(http::not_found("Invoice", id));
    if (payment) {
        QV_CHECK(record_payment_row(conn, company_id, id, total, *payment));
    }
    QV_TRY(const Decimal paid, sum_payments(conn, company_id, id));
    const auto status = paid_status(total, paid, *previous);
    QV_CHECK(set_invoice_status(conn, company_id, id, status));
    QV_TRY(const bool settled, paid_in_full(conn, company_id, id, paid));
    QV_CHECK(set_settled(conn, company_id, id, settled));
    auto open = open_amount(total, paid);
    // After the writes: the error value rolls the payment and the status back.
    if (!open) return std::unexpected(invoice_error(open.error()));
    return SettledPayment{PaymentSummary{paid, *open}, status,
                          status == InvoiceStatus::paid && *previous != InvoiceStatus::paid};
}

asio::awaitable<http::ApiResult<PaymentSummary>> settle(const http::AppState& state, std::string company_id,
                                                        std::string id, Decimal total,
                                                        std::optional<PaymentToRecord> payment) {
    QV_CO_TRY(const auto settlement, co_await state.pool->transaction([&](Connection& conn) {
        return settle_in(conn, company_id, id, total, payment);
    }));
    if (settlement.became_paid) co_await announce(state, company_id, id, webhooks::event_invoice_paid);
    co_return settlement.summary;
}

// --- the full view --------------------------------------------------------

// What the full view shows beside the document, read on one connection.
struct ViewExtras {
    std::optional<LedgerBooking> booking;
    Decimal paid;
    std::vector<PaymentEntry> payments;
};

storage::Result<ViewExtras> view_extras(Connection& conn, const std::string& company_id, const std::string& id,
                                        const BookingReader& read_booking) {
    QV_TRY(auto booking, read_booking(conn, company_id, id));
    QV_TRY(const Decimal paid, sum_payments(conn, company_id, id));
    QV_TRY(auto payments, select_payments(conn, company_id, id));
    return ViewExtras{std::move(booking), paid, std::move(payments)};
}

}  // namespace

http::ApiError invoice_error(InvoiceError error) { return http::validation_error(std::string(error_key(error))); }

nlohmann::json invoice_view(const Invoice& invoice) {
    auto totals = compute_totals(invoice.lines, invoice.prices_include_vat);
    return {{"invoice", records::to_json(invoice)},
            {"totals", totals ? records::to_json(*totals) : nlohmann::json(nullptr)}};
}

InvoiceListText::InvoiceListText(std::size_t expected, TextBudget* budget)
    : text_(R"({"items":[)", "]}", expected, budget) {}

bool InvoiceListText::add(const Invoice& invoice) {
    item_.clear();
    if (text_.items() > 0) item_.push_back(',');
    item_ += R"({"invoice":)";
    records::append_record_text(item_, invoice);
    item_ += R"(,"totals":)";
    const auto totals = compute_totals(invoice.lines, invoice.prices_include_vat);
    if (totals)
        records::append_record_text(item_, *totals);
    else
        item_ += "null";
    item_.push_back('}');
    return text_.add(item_);
}

std::string InvoiceListText::finish() && { return std::move(text_).finish(); }

asio::awaitable<http::ApiResult<nlohmann::json>> invoice_detail_view(storage::Pool& pool, std::string company_id,
                                                                     std::string id,
                                                                     const BookingReader& read_booking) {
    QV_CO_TRY(const auto stored, co_await get_invoice(pool, company_id, id));
    if (!stored) co_return std::unexpected(http::not_found("Invoice", id));
    QV_CO_TRY(const auto extras,
              co_await pool.read([&](Connection& conn) { return view_extras(conn, company_id, id, read_booking); }));
    auto open = open_amount(gross_of(*stored).value_or(Decimal::zero()), extras.paid);
    if (!open) co_return std::unexpected(invoice_error(open.error()));

    nlohmann::json view = invoice_view(*stored);
    if (extras.booking) view["ledger"] = records::to_json(*extras.booking);
    records::json_field_decimal(view, "paid", extras.paid);
    records::json_field_decimal(view, "open", *open);
    view["payments"] = records::to_json(extras.payments);
    co_return http::ApiResult<nlohmann::json>(std::move(view));
}

asio::awaitable<bool> doc_kind_enabled(storage::Pool& pool, std::string company_id, DocKind kind) {
    const auto* key = kind_switch(kind);
    if (!key) co_return true;
    co_return co_await storage::read_setting(pool, std::move(company_id), *key);
}

asio::awaitable<http::ApiResult<std::string>> create_invoice(storage::Pool& pool, Invoice record) {
    QV_CO_CHECK(as_new_draft(record));
    QV_CO_CHECK(co_await pool.transaction([&](Connection& conn) { return insert_new(conn, record); }));
    co_return record.id;
}

http::ApiResult<std::string> create_invoice_in(Connection& conn, Invoice record) {
    QV_CHECK(as_new_draft(record));
    QV_CHECK(insert_new(conn, record));
    return record.id;
}

asio::awaitable<http::ApiResult<std::optional<Invoice>>> get_invoice(storage::Pool& pool, std::string company_id,
                                                                     std::string id) {
    QV_CO_TRY(auto stored, co_await select_invoice(pool, company_id, id));
    co_return std::move(stored);
}

http::ApiResult<std::optional<Invoice>> get_invoice_in(Connection& conn, const std::string& company_id,
                                                       const std::string& id) {
    QV_TRY(auto stored, select_invoice(conn, company_id, id));
    return stored;
}

asio::awaitable<http::ApiResult<std::string>> list_invoices_text(storage::Pool& pool, std::string company_id,
                                                                 std::optional<DocKind> kind,
                                                                 std::optional<InvoiceStatus> status,
                                                                 TextBudget* budget) {
    const DocumentFilter filter{.kind = kind, .status = status};
    auto write = [&](Connection& conn) -> storage::Result<std::string> {
        std::optional<InvoiceListText> text;
        // A list dropped for want of room takes no more documents.
        DocumentSink each{.expect = [&](std::size_t documents) { text.emplace(documents, budget); },
                          .take = [&](Invoice&& invoice) { text->add(invoice); }};
        QV_CHECK(for_each_document_row(conn, company_id, filter, each));
        if (!text) text.emplace(0, budget);
        if (text->dropped()) return storage::no_room_for_reply();
        return std::move(*text).finish();
    };
    QV_CO_TRY(const auto rows,
              co_await pool.read([&](Connection& conn) { return count_picked_rows(conn, company_id, filter); }));
    QV_CO_TRY(auto body, co_await pool.list_read(rows, write));
    co_return std::move(body);
}

storage::Result<void> for_each_document(Connection& conn, std::string_view company_id, const DocumentFilter& filter,
                                        const DocumentSink& each) {
    return for_each_document_row(conn, company_id, filter, each);
}

asio::awaitable<http::ApiResult<std::size_t>> documents_reply_estimate(storage::Pool& pool, std::string company_id,
                                                                       DocumentReplySize size, DocumentFilter filter) {
    QV_CO_TRY(const auto counted, co_await pool.read([&](Connection& conn) {
        return count_documents(conn, company_id, filter, size.per_line > 0);
    }));
    co_return http::rows_of(counted.documents, size.per_document) + http::rows_of(counted.lines, size.per_line);
}

asio::awaitable<http::ApiResult<void>> update_invoice(storage::Pool& pool, Invoice invoice) {
    QV_CO_TRY(const auto stored, co_await stored_draft(pool, invoice.company_id, invoice.id));
    if (auto valid = validate_invoice(invoice); !valid) co_return std::unexpected(invoice_error(valid.error()));
    invoice.status = InvoiceStatus::draft;
    invoice.number = stored.number;
    co_return co_await pool.transaction([&](Connection& conn) { return rewrite_draft(conn, invoice); });
}

asio::awaitable<http::ApiResult<void>> delete_invoice(storage::Pool& pool, std::string company_id, std::string id) {
    QV_CO_CHECK(co_await stored_draft(pool, company_id, id));
    co_return co_await pool.transaction([&](Connection& conn) { return remove_draft(conn, company_id, id); });
}

storage::Result<bool> relation_has_documents(Connection& conn, std::string_view company_id,
                                             std::string_view relation_id) {
    return relation_has_invoice_rows(conn, company_id, relation_id);
}

asio::awaitable<http::ApiResult<std::string>> finalize_invoice(const http::AppState& state, std::string company_id,
                                                               std::string id) {
    QV_CO_TRY(auto finalized, co_await state.pool->transaction(
                                  [&](Connection& conn) { return number_document(conn, company_id, id); }));
    announce_finalized(state, company_id, finalized);
    co_return std::move(finalized.number);
}

http::ApiResult<FinalizedInvoice> finalize_invoice_in(Connection& conn, const std::string& company_id,
                                                      const std::string& id) {
    return number_document(conn, company_id, id);
}

void announce_finalized(const http::AppState& state, const std::string& company_id, const FinalizedInvoice& finalized) {
    if (finalized.numbered)
        webhooks::emit_event(state, company_id, std::string(webhooks::event_invoice_finalized),
                             webhooks::invoice_event_data(*finalized.numbered, finalized.gross));
}

asio::awaitable<http::ApiResult<std::string>> convert_invoice(storage::Pool& pool, std::string company_id,
                                                              std::string id, DocKind target) {
    co_return co_await pool.transaction([&](Connection& conn) -> http::ApiResult<std::string> {
        QV_TRY(auto copy, converted_invoice_in(conn, company_id, id, target));
        return create_invoice_in(conn, std::move(copy));
    });
}

http::ApiResult<Invoice> converted_invoice_in(Connection& conn, const std::string& company_id, const std::string& id,
                                              DocKind target) {
    QV_TRY(const auto source, select_invoice(conn, company_id, id));
    if (!source) return std::unexpected(http::not_found("Invoice", id));
    return converted_copy(*source, target);
}

asio::awaitable<http::ApiResult<Invoice>> load_finalized_invoice(const http::AppState& state, std::string company_id,
                                                                 std::string id) {
    QV_CO_TRY(auto stored, co_await get_invoice(*state.pool, company_id, id));
    if (!stored) co_return std::unexpected(http::not_found("Invoice", id));
    if (!stored->number) co_return std::unexpected(http::validation_error("error.payment.not_finalized"));
    co_return std::move(*stored);
}

asio::awaitable<http::ApiResult<Decimal>> paid_amount(storage::Pool& pool, std::string company_id,
                                                      std::string invoice_id) {
    QV_CO_TRY(const Decimal paid, co_await sum_payments(pool, company_id, invoice_id));
    co_return paid;
}

asio::awaitable<http::ApiResult<PaymentSummary>> settle_payment(const http::AppState& state, std::string company_id,
                                                                Invoice invoice, PaymentToRecord payment) {
    QV_CO_TRY(const Decimal total, gross_total(invoice));
    std::optional<PaymentToRecord> given = std::move(payment);
    co_return co_await settle(state, company_id, invoice.id, total, std::move(given));
}

http::ApiResult<SettledPayment> settle_payment_in(Connection& conn, const std::string& company_id,
                                                  const Invoice& invoice, const PaymentToRecord& payment) {
    QV_TRY(const Decimal total, gross_total(invoice));
    return settle_in(conn, company_id, invoice.id, total, payment);
}

asio::awaitable<void> announce_paid(const http::AppState& state, std::string company_id, std::string id) {
    co_await announce(state, company_id, id, webhooks::event_invoice_paid);
}

asio::awaitable<http::ApiResult<PaymentSummary>> refresh_payment_status(const http::AppState& state,
                                                                        std::string company_id, Invoice invoice) {
    QV_CO_TRY(const Decimal total, gross_total(invoice));
    std::optional<PaymentToRecord> nothing;
    co_return co_await settle(state, company_id, invoice.id, total, std::move(nothing));
}

asio::awaitable<http::ApiResult<void>> register_payment(const http::AppState& state, std::string company_id,
                                                        std::string id, std::optional<std::string> reference) {
    // The document is read under the write lock it is paid in.
    QV_CO_TRY(const auto settled,
              co_await state.pool->transaction([&](Connection& conn) -> http::ApiResult<std::optional<SettledPayment>> {
                  QV_TRY(const auto stored, get_invoice_in(conn, company_id, id));
                  if (!stored) return std::unexpected(http::not_found("Invoice", id));
                  return register_payment_in(conn, company_id, *stored, reference);
              }));
    if (settled && settled->became_paid) co_await announce(state, company_id, id, webhooks::event_invoice_paid);
    co_return http::ApiResult<void>{};
}

http::ApiResult<std::optional<SettledPayment>> register_payment_in(Connection& conn, const std::string& company_id,
                                                                   const Invoice& invoice,
                                                                   std::optional<std::string> reference) {
    QV_TRY(const Decimal total, gross_total(invoice));
    if (total <= Decimal::zero()) return std::nullopt;
    std::optional<PaymentToRecord> remainder =
        PaymentToRecord{std::nullopt, format_date(today_local()), "external", std::move(reference)};
    QV_TRY(auto settled, settle_in(conn, company_id, invoice.id, total, remainder));
    return settled;
}

asio::awaitable<http::ApiResult<std::optional<std::string>>> invoice_id_by_number(storage::Pool& pool,
                                                                                  std::string company_id,
                                                                                  std::string number) {
    QV_CO_TRY(auto id, co_await find_invoice_id_by_number(pool, std::move(company_id), std::move(number)));
    co_return std::move(id);
}

storage::Result<TextMap<Decimal>> paid_by_invoice_in(Connection& conn, std::string_view company_id) {
    return sum_payments_by_invoice(conn, company_id);
}

storage::Result<std::int64_t> count_draft_invoices_in(Connection& conn, std::string_view company_id) {
    return count_draft_invoices(conn, company_id);
}

storage::Result<TextMap<Decimal>> paid_by_document_in(Connection& conn, std::string_view company_id,
                                                      const DocumentFilter& filter) {
    return select_paid_of_documents(conn, company_id, filter);
}

storage::Result<std::string> document_ids_in(Connection& conn, std::string_view company_id,
                                             const DocumentFilter& filter) {
    return select_ids_of_documents(conn, company_id, filter);
}

storage::Result<TextMap<Decimal>> unsettled_invoices_in(Connection& conn, std::string_view company_id) {
    return select_unsettled_invoices(conn, company_id);
}

storage::Result<std::int64_t> count_picked_documents(Connection& conn, std::string_view company_id,
                                                     const DocumentFilter& filter) {
    return count_picked_rows(conn, company_id, filter);
}

storage::Result<std::size_t> mark_settled_documents(Connection& conn) {
    QV_TRY(const auto companies, select_companies_with_unsettled_invoices(conn));
    std::size_t marked = 0;
    for (const auto& company_id : companies) {
        QV_TRY(const auto ids, unmarked_paid_invoices(conn, company_id));
        for (const auto& id : ids) QV_CHECK(set_settled(conn, company_id, id, true));
        marked += ids.size();
    }
    return marked;
}

storage::Result<std::int64_t> count_unpaid_due_before(Connection& conn, std::string_view company_id, Date date) {
    return count_unpaid_invoices_due_before(conn, company_id, date);
}

}  // namespace quorvane::invoicing
