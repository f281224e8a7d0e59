#pragma once
// What the rest of the server does with documents: creating, viewing, editing,
// finalizing, converting, payments and the paid status. The routes of
// /api/v1/invoices call these; so do the scheduler, the bank import and the
// connectors. The reads of documents and their payments that other areas run
// inside a read of their own are in document_reads.hpp. Each operation is
// written on the caller's connection; on its own it runs as one job of the pool
// (storage/operations.hpp), and what it numbered or paid is announced once that
// job has committed:
//
//   QV_CO_TRY(auto id, co_await storage::transaction(pool, invoicing::create_invoice, std::move(draft)));
//   QV_CO_TRY(auto done, co_await storage::transaction(pool, invoicing::finalize_invoice, company, id));
//   invoicing::announce_finalized(state, company, done);
//
// Every write that touches several rows is one transaction: a refused or failed
// request leaves no half-written document, number or payment behind. Numbers are
// gap-free: the counter is drawn in the transaction that writes the number.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/decimal.hpp"
#include "common/text_room.hpp"
#include "http/api_error.hpp"
#include "http/app_state.hpp"
#include "invoicing/error_rules.hpp"
#include "invoicing/payment_rules.hpp"
#include "records/document_records.hpp"
#include "records/enumerations.hpp"
#include "records/record_members.hpp"
#include "storage/connection.hpp"

namespace quorvane::storage {
class Pool;
}

namespace quorvane::invoicing {

// A failed amounts computation or document check as the API answers it:
// validation with its key (an amount out of range has the key of the field
// that made it, see error_rules.hpp).
http::ApiError invoice_error(InvoiceError error);

// A payment as PaymentToRecord made it, a refusal as invoice_error gives it.
http::ApiResult<PaymentToRecord> made_payment(std::expected<PaymentToRecord, InvoiceError> made);

// The reply body of a document list, {"items": [{"invoice": the record,
// "totals": its totals, null when a line cannot be computed}, ...]},
// written straight from the records, one document at a time: the same bytes as
// the JSON tree's text, without building the tree, its room made and held as
// TextRoom makes it (common/text_room.hpp). Thousands of documents take a
// while: write them off the I/O threads.
class InvoiceListText {
public:
    // `expected`: about how many documents will be added; `budget`: the reply's
    // room, or none.
    explicit InvoiceListText(std::size_t expected = 0, TextBudget* budget = nullptr);
    // False, and from then on, when the budget has no room for the list.
    bool add(const records::Invoice& invoice);
    bool dropped() const { return text_.dropped(); }
    std::expected<WholeText, TextRefused> finish() &&;

private:
    TextRoom text_;
    std::string item_;  // the document being written
};

// A document's booking in the bookkeeping product, as the full view shows it.
struct LedgerBooking {
    std::string booking_ref;
    std::string document_number;
};

// Reads a document's booking on the view's connection (none: never booked).
// The ledger area owns the bookings: the composition root hands its reader to
// routes(), since the ledger depends on invoicing and not the other way.
using BookingReader = std::function<storage::Result<std::optional<LedgerBooking>>(
    storage::Connection& conn, const std::string& company_id, const std::string& invoice_id)>;

// The text of the stored document's view, {"invoice", "totals"} as a list item
// shows it, with what the full view shows beside it:
// `ledger` (booking_ref, document_number; only when `read_booking` finds one),
// `paid`, `open` (the gross total, 0 when it cannot be computed, minus `paid`)
// and `payments` (by paid_on, then created_at). 404 when the company has no such
// document.
http::ApiResult<std::string> invoice_detail_view(storage::Connection& conn, const std::string& company_id,
                                                 const std::string& id, const BookingReader& read_booking);

// Whether documents of `kind` may be made for the company: quotes and orders are
// off only when `enable_quotes` / `enable_orders` is exactly "false" (own row,
// else company "default"); a failed read counts as on.
boost::asio::awaitable<bool> doc_kind_enabled(storage::Pool& pool, std::string company_id, records::DocKind kind);

// Stores `record` as a new draft of its company: a fresh id, no number, status
// draft, then checked (validate_invoice, the relation must exist: else
// "error.invoice.unknown_relation"). The new id.
http::ApiResult<std::string> create_invoice(storage::Connection& conn, records::Invoice record);

// The company's documents of that kind and status (none: any), newest first,
// as the reply body of the document list, written as the documents are read
// into room held from `budget` (the reply's; none: not held): only the document
// being read is held besides the text. Read with storage::list_read for the
// count_picked_documents rows (document_reads.hpp), so that a short list is not
// held up by long reads. A list that finds no room to its end fails with
// `no_room`.
storage::Result<WholeText> list_invoices_text(storage::Connection& conn, std::string_view company_id,
                                              std::optional<records::DocKind> kind,
                                              std::optional<records::InvoiceStatus> status,
                                              TextBudget* budget = nullptr);

// Marks, in every company, the finalized invoices whose payments reach their
// gross total but that do not carry the mark yet (paid before it was kept, or by
// rows written by other means), so that a selection's reach `open` passes over
// them (document_reads.hpp); the number marked. In the caller's transaction;
// start-up runs it.
storage::Result<std::size_t> mark_settled_documents(storage::Connection& conn);

// Replaces a draft with `invoice` (company and id set); the stored number is kept,
// the status stays draft. 404 when there is no such document,
// "error.invoice.not_draft" when it is finalized; then the document check.
http::ApiResult<void> update_invoice(storage::Connection& conn, records::Invoice invoice);

// Removes a draft with its lines; refused like update_invoice.
http::ApiResult<void> delete_invoice(storage::Connection& conn, const std::string& company_id, const std::string& id);

// What finalizing a document did.
struct FinalizedInvoice {
    std::string number;
    // Set when the document was numbered now: the document as it was written, and
    // its gross total, for the announcement.
    std::optional<records::Invoice> numbered;
    Decimal gross;
};

// Gives a document its number and status sent: the number is drawn and written
// together with the rest of the transaction (or not at all), so numbers have no
// gaps. A document that has a number keeps it, and the call only answers it.
// Nothing is announced; once the transaction has committed, call
// announce_finalized.
http::ApiResult<FinalizedInvoice> finalize_invoice(storage::Connection& conn, const std::string& company_id,
                                                   const std::string& id);

// Announces `invoice.finalized` for a document finalize_invoice numbered now;
// nothing for one that had its number already.
void announce_finalized(const http::AppState& state, const std::string& company_id, const FinalizedInvoice& finalized);

// Stores a new draft of kind `target` copied from the document `id`; the new id.
http::ApiResult<std::string> convert_invoice(storage::Connection& conn, const std::string& company_id,
                                             const std::string& id, records::DocKind target);

// The draft that convert_invoice stores, read and not stored yet: NotFound when
// the company has no document `id`.
http::ApiResult<records::Invoice> converted_invoice(storage::Connection& conn, const std::string& company_id,
                                                    const std::string& id, records::DocKind target);

// The document, which must carry a number: else "error.payment.not_finalized".
http::ApiResult<records::Invoice> load_finalized_invoice(storage::Connection& conn, const std::string& company_id,
                                                         const std::string& id);

// What settling a payment did: the amounts, the status it stored, and whether
// the document has just become paid.
struct SettledPayment {
    PaymentSummary summary;
    records::InvoiceStatus status = records::InvoiceStatus::draft;
    bool became_paid = false;
};

// Records `payment` on the document `invoice` and writes the paid status that
// all its payments give it, so that the payment lands together with the rest of
// the transaction (or not at all). Refused before anything is written: a
// document of another company or no longer stored (NotFound "Invoice"), one
// without number ("error.payment.not_finalized"), one whose gross total cannot
// be computed, and an amount (given, or the open remainder) that would bring
// the document's total paid to the amount limit ("error.payment.invalid_amount"). Nothing is announced; once the transaction
// has committed and `became_paid` is set, call announce_paid.
http::ApiResult<SettledPayment> settle_payment(storage::Connection& conn, const std::string& company_id,
                                               const records::Invoice& invoice, const PaymentToRecord& payment);

// Announces `invoice.paid` with the document as it is stored now.
boost::asio::awaitable<void> announce_paid(const http::AppState& state, std::string company_id, std::string id);

// Writes the paid status that the document's payments give it and announces
// `invoice.paid` when it has just become paid.
boost::asio::awaitable<http::ApiResult<PaymentSummary>> refresh_payment_status(const http::AppState& state,
                                                                               std::string company_id,
                                                                               records::Invoice invoice);

// Records what is still open on the document `id`, read under the write lock it
// is paid in (method "external"), and refreshes its paid status: none when
// nothing was recorded, since nothing is open or the total is 0 or below.
// The document is paid whatever its status or number, as a booked sale is.
// Nothing is announced; once the transaction has committed and `became_paid` is
// set, call announce_paid.
http::ApiResult<std::optional<SettledPayment>> register_payment(storage::Connection& conn,
                                                                const std::string& company_id, const std::string& id,
                                                                std::optional<std::string> reference);

}  // namespace quorvane::invoicing

// The full view writes the booking with these members.
template <>
struct quorvane::records::Record<quorvane::invoicing::LedgerBooking> {
    using T = quorvane::invoicing::LedgerBooking;
    static constexpr std::string_view name = "LedgerBooking";
    static constexpr auto members = std::tuple{
        required("booking_ref", &T::booking_ref),
        required("document_number", &T::document_number),
    };
};
