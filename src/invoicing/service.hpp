#pragma once
// Documents as the rest of the server uses them: creating, reading, editing,
// finalizing, converting, payments and the paid status. The routes of
// /api/v1/invoices call these; so do the scheduler, the bank import and the
// connectors. Each operation is written on the caller's connection; on its own
// it runs as one job of the pool (storage/operations.hpp), and what it numbered
// or paid is announced once that job has committed:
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
#include "common/text_map.hpp"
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
    std::string finish() &&;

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

// The document of the company with this id, lines in line-number order; none
// when there is no such document.
storage::Result<std::optional<records::Invoice>> get_invoice(storage::Connection& conn, std::string_view company_id,
                                                             std::string_view id);

// The company's documents of that kind and status (none: any), newest first,
// as the reply body of the document list, written as the documents are read
// into room held from `budget` (the reply's; none: not held): only the document
// being read is held besides the text. Read with storage::list_read for the
// count_picked_documents rows, so that a short list is not held up by long reads.
storage::Result<std::string> list_invoices_text(storage::Connection& conn, std::string_view company_id,
                                                std::optional<records::DocKind> kind,
                                                std::optional<records::InvoiceStatus> status,
                                                TextBudget* budget = nullptr);

// Documents handed on one at a time as they are read (for_each_document):
// `expect`, when given, is told first about how many will come, so that the
// caller can make room (the documents are counted for it); `take` gets each
// document with its lines.
struct DocumentSink {
    std::function<void(std::size_t)> expect = {};
    std::function<void(records::Invoice&&)> take;
};

// Which documents for_each_document goes through, and in which order. `kind` and
// `status` match the stored texts; `kinds` matches the kind as it is read (a
// stored kind that is not one of ours reads as an invoice).
struct DocumentFilter {
    enum class Order {
        newest_created,  // newest created first (the document list's order); one second: newest stored first
        issue_date,      // oldest issue date first; one date: newest created first
    };
    enum class Kinds {
        any,
        sales,     // what reads as an invoice or a credit note
        invoices,  // what reads as an invoice
    };
    // Issue dates as "%Y-%m-%d" texts, compared as texts, each bound inclusive;
    // an absent bound is open.
    struct Issued {
        std::optional<std::string> from = std::nullopt;
        std::optional<std::string> to = std::nullopt;
    };
    std::optional<records::DocKind> kind = std::nullopt;          // none: every kind
    std::optional<records::InvoiceStatus> status = std::nullopt;  // none: any status
    bool numbered_only = false;                                   // only documents that carry a number
    Order order = Order::newest_created;
    // Only the documents that can still have something open: the finalized
    // invoices, of any status, but for those known to be paid in full (a payment
    // recorded, or the paid status refreshed, found their payments reaching their
    // gross total, and neither their lines nor their payments changed since).
    // Every invoice that the amounts rule would list, or whose lines do not
    // compute, is among them; for the index's sake they are best read newest
    // created first.
    bool open_only = false;
    Kinds kinds = Kinds::any;
    // Of what the members above pick, only the documents issued within `issued`,
    // the invoices that can still be open (`still_open`: those open_only picks) and the `latest_invoices`
    // invoices issued last (with every other one of the earliest of their issue
    // dates); none of these: all. A document whose stored issue date is not the
    // text of a real day is taken with `issued` and `latest_invoices`: it reads as
    // another date (1970-01-01 when it does not read), which its reader judges.
    std::optional<Issued> issued = std::nullopt;
    bool still_open = false;
    std::size_t latest_invoices = 0;
    // The lines with what their amounts are computed from alone (number, type,
    // quantity, unit price, VAT treatment and discount; the description, unit and
    // catalogue item left empty), read from an index that holds just these: for
    // the views that show amounts and no line.
    bool amounts_only = false;
};

// The finalized invoices that can still have something open (open_only: those
// known to be paid in full are left out), newest created first, their lines read
// for their amounts: what every view of open invoices reads.
inline DocumentFilter open_invoices() { return {.open_only = true, .amounts_only = true}; }

// Each document of the company that `filter` picks, with its lines, handed to
// `each` as it is read, all in one read snapshot of `conn`: a list of thousands
// of documents is gone through without holding them all. For the pool's bulk
// reads:
//
//   co_await storage::bulk_read(pool, invoicing::for_each_document, company, filter, sink);
storage::Result<void> for_each_document(storage::Connection& conn, std::string_view company_id,
                                        const DocumentFilter& filter, const DocumentSink& each);

// The sum of the payments of each document that `filter` picks and that has any
// (each sum as paid_amount gives it), read in one query on the caller's
// connection, inside the read snapshot it holds.
storage::Result<TextMap<Decimal>> paid_by_document(storage::Connection& conn, std::string_view company_id,
                                                   const DocumentFilter& filter);

// The ids of the documents that `filter` picks, as the text of one JSON array to
// bind to a statement (storage/bound_list.hpp), made by SQLite: a list of
// thousands of ids held as one compact text while it is used. In the caller's
// read snapshot.
storage::Result<std::string> document_ids(storage::Connection& conn, std::string_view company_id,
                                          const DocumentFilter& filter);

// The only documents of which anything can still be open, by id, each with the
// sum of its payments (zero without any): the numbered documents that read as
// invoices but for the finalized invoices known to be paid in full (those that
// open_only passes over). In the caller's read snapshot.
storage::Result<TextMap<Decimal>> unsettled_invoices(storage::Connection& conn, std::string_view company_id);

// Marks, in every company, the finalized invoices whose payments reach their
// gross total but that do not carry the mark yet (paid before it was kept, or by
// rows written by other means), so that open_only passes over them; the number
// marked. In the caller's transaction; start-up runs it.
storage::Result<std::size_t> mark_settled_documents(storage::Connection& conn);

// How many documents of the company `filter` picks.
storage::Result<std::int64_t> count_picked_documents(storage::Connection& conn, std::string_view company_id,
                                                     const DocumentFilter& filter);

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

// The exact sum of the document's payments, 0 without any; an amount text that
// does not read counts as 0 (and is logged with its payment id). A column of the
// wrong type (an amount stored as a BLOB, say) and a total beyond the decimal
// range are decode errors.
storage::Result<Decimal> paid_amount(storage::Connection& conn, std::string_view company_id,
                                     std::string_view invoice_id);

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

// The id of the company's document with exactly this number, or none: payments
// that providers report name the invoice only by its number. Drafts have no
// number; of several documents with one number, the first SQLite returns is taken.
storage::Result<std::optional<std::string>> invoice_id_by_number(storage::Connection& conn, std::string_view company_id,
                                                                 std::string_view number);

// Whether a document of the company, of any kind and status, names the relation;
// on the caller's connection, so that a relation's delete asks it in its own
// transaction.
storage::Result<bool> relation_has_documents(storage::Connection& conn, std::string_view company_id,
                                             std::string_view relation_id);

// The sum of the payments of every document of the company that has any, by
// document id (each sum as paid_amount gives it), read in one query on the
// caller's connection, inside the read snapshot it holds.
storage::Result<TextMap<Decimal>> paid_by_invoice(storage::Connection& conn, std::string_view company_id);

// How many draft invoices (no number, of a kind that reads as invoice) the
// company has.
storage::Result<std::int64_t> count_draft_invoices(storage::Connection& conn, std::string_view company_id);

// How many of the company's invoices carry a number, fall due before `date` and
// are neither known to be paid in full nor marked paid: about how many are
// overdue on `date` (an invoice whose payments cover it without either saying
// so is counted too).
storage::Result<std::int64_t> count_unpaid_due_before(storage::Connection& conn, std::string_view company_id,
                                                      Date date);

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
