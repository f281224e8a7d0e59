#include "invoicing/service.hpp"

#include "common/dates.hpp"
#include "common/ids.hpp"
#include "common/text_map.hpp"
#include "common/try.hpp"
#include "invoicing/amount_rules.hpp"
#include "invoicing/kind_rules.hpp"
#include "invoicing/payment_store.hpp"
#include "invoicing/store.hpp"
#include "records/error_catalogue.hpp"
#include "records/json_writer.hpp"
#include "records/record_text_writer.hpp"
#include "relations/service.hpp"
#include "storage/operations.hpp"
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

http::ApiError unknown_relation() { return http::validation_error(records::error_keys::invoice_unknown_relation); }
http::ApiError not_draft() { return http::validation_error(records::error_keys::invoice_not_draft); }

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
    auto stored = co_await storage::read(*state.pool, get_invoice, company_id, id);
    if (!stored || !*stored) co_return;
    webhooks::emit_event(state, company_id, std::string(event),
                         webhooks::invoice_event_data(**stored, gross_of(**stored)));
}

// The stored draft that an edit or delete acts on: 404 when there is none,
// "error.invoice.not_draft" when it is finalized.
http::ApiResult<Invoice> stored_draft(Connection& conn, const std::string& company_id, const std::string& id) {
    QV_TRY(auto stored, get_invoice(conn, company_id, id));
    if (!stored) return std::unexpected(http::not_found("Invoice", id));
    if (stored->status != InvoiceStatus::draft) return std::unexpected(not_draft());
    return std::move(*stored);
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

// A payment goes only on a finalized document (one with a number) of the
// company it is made for.
http::ApiResult<void> require_payable(const Invoice& invoice, const std::string& company_id) {
    if (invoice.company_id != company_id) return std::unexpected(http::not_found("Invoice", invoice.id));
    if (!invoice.number) return std::unexpected(http::validation_error(records::error_keys::payment_not_finalized));
    return {};
}

// The amount to record: the given one, or the open remainder (none when nothing
// is open), computed from `paid`, the payments read under the transaction's lock.
std::expected<std::optional<Decimal>, InvoiceError> amount_to_record(const Decimal& total, const Decimal& paid,
                                                                     const PaymentToRecord& payment) {
    if (payment.amount()) return payment.amount();
    return open_remainder(total, paid);
}

// Writes the payment only when it and the sums it makes can be written: the
// one insert of a payment, which every way in shares (the invoice routes and
// mark-paid, bank confirmations, the integration API, the connectors and the
// day close through register_payment), so that the bound on the total paid is
// checked against the sum read under the transaction's lock.
http::ApiResult<void> record_payment_row(Connection& conn, const std::string& company_id, const std::string& id,
                                         const Decimal& total, const PaymentToRecord& payment) {
    QV_TRY(const Decimal paid, paid_amount(conn, company_id, id));
    const auto amount = amount_to_record(total, paid, payment);
    if (!amount) return std::unexpected(invoice_error(amount.error()));
    if (!*amount) return {};
    if (auto after = summary_after_payment(total, paid, **amount); !after)
        return std::unexpected(invoice_error(after.error()));
    const std::string text = (*amount)->to_string();
    QV_CHECK(
        insert_payment(conn, NewPayment{company_id, id, text, payment.paid_on(), payment.method(), payment.reference()}));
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
    QV_TRY(const auto stored, get_invoice(conn, company_id, id));
    return stored && leaves_nothing_open(*stored, paid);
}

// The company's finalized invoices that are paid in full but not marked so
// (paid before the mark was kept, or by rows written by other means).
storage::Result<std::vector<std::string>> unmarked_paid_invoices(Connection& conn, std::string_view company_id) {
    const DocumentSelection open = open_invoices();
    QV_TRY(const auto paid, paid_by_document(conn, company_id, open));
    std::vector<std::string> ids;
    const DocumentSink each{.take = [&](Invoice&& invoice) {
        const Decimal* payments = paid.find(invoice.id);
        if (payments && leaves_nothing_open(invoice, *payments)) ids.push_back(invoice.id);
    }};
    QV_CHECK(for_each_document(conn, company_id, open, each));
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
    QV_TRY(const Decimal paid, paid_amount(conn, company_id, id));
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
    QV_TRY(const Decimal paid, paid_amount(conn, company_id, id));
    QV_TRY(auto payments, select_payments(conn, company_id, id));
    return ViewExtras{std::move(booking), paid, std::move(payments)};
}

}  // namespace

http::ApiError invoice_error(InvoiceError error) { return http::validation_error(std::string(error_key(error))); }

http::ApiResult<PaymentToRecord> made_payment(std::expected<PaymentToRecord, InvoiceError> made) {
    if (!made) return std::unexpected(invoice_error(made.error()));
    return std::move(*made);
}

namespace {

// What the full view shows beside the document and its totals.
struct InvoiceDetail {
    const std::optional<LedgerBooking>& booking;
    Decimal open;
    Decimal paid;
    const std::vector<PaymentEntry>& payments;
};

// The one writer of a document's view, for the list and the full view alike:
// {"invoice": the record, "totals": its totals, null when a line cannot be
// computed}, with the full view's members between them when `detail` is given.
void append_invoice_view(std::string& out, const Invoice& invoice, const InvoiceDetail* detail) {
    // The members in ascending order of their names, as every reply writes them.
    out += R"({"invoice":)";
    records::append_record_text(out, invoice);
    if (detail) {
        if (detail->booking) {
            out += R"(,"ledger":)";
            records::append_record_text(out, *detail->booking);
        }
        out += R"(,"open":)";
        records::append_value_text(out, detail->open);
        out += R"(,"paid":)";
        records::append_value_text(out, detail->paid);
        out += R"(,"payments":)";
        records::append_value_text(out, detail->payments);
    }
    out += R"(,"totals":)";
    const auto totals = compute_totals(invoice.lines, invoice.prices_include_vat);
    if (totals)
        records::append_record_text(out, *totals);
    else
        out += "null";
    out.push_back('}');
}

}  // namespace

InvoiceListText::InvoiceListText(std::size_t expected, TextBudget* budget)
    : text_(R"({"items":[)", "]}", expected, budget) {}

bool InvoiceListText::add(const Invoice& invoice) {
    item_.clear();
    if (text_.items() > 0) item_.push_back(',');
    append_invoice_view(item_, invoice, nullptr);
    return text_.add(item_);
}

std::expected<WholeText, TextRefused> InvoiceListText::finish() && { return std::move(text_).finish(); }

http::ApiResult<std::string> invoice_detail_view(Connection& conn, const std::string& company_id,
                                                 const std::string& id, const BookingReader& read_booking) {
    QV_TRY(const auto stored, get_invoice(conn, company_id, id));
    if (!stored) return std::unexpected(http::not_found("Invoice", id));
    QV_TRY(const auto extras, view_extras(conn, company_id, id, read_booking));
    auto open = open_amount(gross_of(*stored).value_or(Decimal::zero()), extras.paid);
    if (!open) return std::unexpected(invoice_error(open.error()));

    const InvoiceDetail detail{extras.booking, *open, extras.paid, extras.payments};
    std::string view;
    append_invoice_view(view, *stored, &detail);
    return view;
}

asio::awaitable<bool> doc_kind_enabled(storage::Pool& pool, std::string company_id, DocKind kind) {
    const auto* key = kind_switch(kind);
    if (!key) co_return true;
    co_return co_await storage::read_setting(pool, std::move(company_id), *key);
}

http::ApiResult<std::string> create_invoice(Connection& conn, Invoice record) {
    QV_CHECK(as_new_draft(record));
    QV_CHECK(insert_new(conn, record));
    return record.id;
}

storage::Result<WholeText> list_invoices_text(Connection& conn, std::string_view company_id,
                                              std::optional<DocKind> kind, std::optional<InvoiceStatus> status,
                                              TextBudget* budget) {
    std::optional<InvoiceListText> text;
    // A list dropped for want of room takes no more documents.
    DocumentSink each{.expect = [&](std::size_t documents) { text.emplace(documents, budget); },
                      .take = [&](Invoice&& invoice) { text->add(invoice); }};
    QV_CHECK(for_each_document(conn, company_id, {.kind = kind, .status = status}, each));
    if (!text) text.emplace(0, budget);
    return storage::whole_reply(std::move(*text).finish());
}

http::ApiResult<void> update_invoice(Connection& conn, Invoice invoice) {
    QV_TRY(const auto stored, stored_draft(conn, invoice.company_id, invoice.id));
    if (auto valid = validate_invoice(invoice); !valid) return std::unexpected(invoice_error(valid.error()));
    invoice.status = InvoiceStatus::draft;
    invoice.number = stored.number;
    return rewrite_draft(conn, invoice);
}

http::ApiResult<void> delete_invoice(Connection& conn, const std::string& company_id, const std::string& id) {
    QV_CHECK(stored_draft(conn, company_id, id));
    return remove_draft(conn, company_id, id);
}

// Reads, checks and numbers the document in one transaction: the counter value is
// used up only together with the write of the number.
http::ApiResult<FinalizedInvoice> finalize_invoice(Connection& conn, const std::string& company_id,
                                                   const std::string& id) {
    QV_TRY(auto stored, get_invoice(conn, company_id, id));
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

void announce_finalized(const http::AppState& state, const std::string& company_id, const FinalizedInvoice& finalized) {
    if (finalized.numbered)
        webhooks::emit_event(state, company_id, std::string(webhooks::event_invoice_finalized),
                             webhooks::invoice_event_data(*finalized.numbered, finalized.gross));
}

http::ApiResult<std::string> convert_invoice(Connection& conn, const std::string& company_id, const std::string& id,
                                             DocKind target) {
    QV_TRY(auto copy, converted_invoice(conn, company_id, id, target));
    return create_invoice(conn, std::move(copy));
}

http::ApiResult<Invoice> converted_invoice(Connection& conn, const std::string& company_id, const std::string& id,
                                           DocKind target) {
    QV_TRY(const auto source, get_invoice(conn, company_id, id));
    if (!source) return std::unexpected(http::not_found("Invoice", id));
    return converted_copy(*source, target);
}

http::ApiResult<Invoice> load_finalized_invoice(Connection& conn, const std::string& company_id,
                                                const std::string& id) {
    QV_TRY(auto stored, get_invoice(conn, company_id, id));
    if (!stored) return std::unexpected(http::not_found("Invoice", id));
    QV_CHECK(require_payable(*stored, company_id));
    return std::move(*stored);
}

http::ApiResult<SettledPayment> settle_payment(Connection& conn, const std::string& company_id, const Invoice& invoice,
                                               const PaymentToRecord& payment) {
    QV_CHECK(require_payable(invoice, company_id));
    QV_TRY(const Decimal total, gross_total(invoice));
    return settle_in(conn, company_id, invoice.id, total, payment);
}

asio::awaitable<void> announce_paid(const http::AppState& state, std::string company_id, std::string id) {
    co_await announce(state, company_id, id, webhooks::event_invoice_paid);
}

asio::awaitable<http::ApiResult<PaymentSummary>> refresh_payment_status(const http::AppState& state,
                                                                        std::string company_id, Invoice invoice) {
    QV_CO_TRY(const Decimal total, gross_total(invoice));
    QV_CO_TRY(const auto settled, co_await state.pool->transaction([&](Connection& conn) {
        return settle_in(conn, company_id, invoice.id, total, std::nullopt);
    }));
    if (settled.became_paid) co_await announce_paid(state, company_id, invoice.id);
    co_return settled.summary;
}

http::ApiResult<std::optional<SettledPayment>> register_payment(Connection& conn, const std::string& company_id,
                                                                const std::string& id,
                                                                std::optional<std::string> reference) {
    QV_TRY(const auto stored, get_invoice(conn, company_id, id));
    if (!stored) return std::unexpected(http::not_found("Invoice", id));
    QV_TRY(const Decimal total, gross_total(*stored));
    if (total <= Decimal::zero()) return std::nullopt;
    auto remainder = PaymentToRecord::of_remainder(format_date(today_local()), "external", std::move(reference));
    if (!remainder) return std::unexpected(invoice_error(remainder.error()));
    QV_TRY(auto settled, settle_in(conn, company_id, id, total, *remainder));
    return settled;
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

}  // namespace quorvane::invoicing
