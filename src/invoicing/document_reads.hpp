#pragma once
// The reads of documents that other areas run inside a read of their own: one
// document, a selection of a company's documents gone through one at a time,
// the payments summed for them, and counts. Each runs its statements on the
// caller's connection and opens no transaction or snapshot beyond what it says,
// so that a view reads the documents and their payments in the one snapshot it
// holds:
//
//   QV_TRY(const auto paid, invoicing::paid_by_document(conn, company, invoicing::open_invoices()));
//   QV_CHECK(invoicing::for_each_document(conn, company, invoicing::open_invoices(), sink));
//
// The SQL is the store's (store.cpp, payment_store.cpp); what writes documents
// or payments is in service.hpp.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/dates.hpp"
#include "common/decimal.hpp"
#include "common/text_map.hpp"
#include "records/document_records.hpp"
#include "records/enumerations.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::invoicing {

// The document of the company with this id, lines in line-number order; none
// when there is no such document.
storage::Result<std::optional<records::Invoice>> get_invoice(storage::Connection& conn, std::string_view company_id,
                                                             std::string_view id);

// Which of a company's documents a read goes through, and in which order. Each
// term is one condition on a document, and the selection picks the documents
// that meet every term it has; a term left out holds for every document. `kind`
// and `status` match the stored texts; `kinds` matches the kind as it is read (a
// stored kind that is not one of ours reads as an invoice).
struct DocumentSelection {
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
    // The condition that a document is one of those that any of these reach;
    // none of them given: every document.
    // - `issued`: issued within the span.
    // - `open`: an invoice that can still have something open: the finalized
    //   invoices, of any status, but for those known to be paid in full (a
    //   payment recorded, or the paid status refreshed, found their payments
    //   reaching their gross total, and neither their lines nor their payments
    //   changed since). Every invoice that the amounts rule would list, or whose
    //   lines do not compute, is among them; for the index's sake they are best
    //   read newest created first.
    // - `latest_invoices`: the invoices issued last, as many (with every other
    //   one of the earliest of their issue dates), of those the other terms pick.
    // A document whose stored issue date is not the text of a real day is reached
    // by `issued` and `latest_invoices`: it reads as another date (1970-01-01
    // when it does not read), which its reader judges.
    struct Reach {
        std::optional<Issued> issued = std::nullopt;
        bool open = false;
        std::size_t latest_invoices = 0;
    };

    std::optional<records::DocKind> kind = std::nullopt;          // none: every kind
    std::optional<records::InvoiceStatus> status = std::nullopt;  // none: any status
    bool numbered_only = false;                                   // only documents that carry a number
    Order order = Order::newest_created;
    Kinds kinds = Kinds::any;
    Reach reach = {};
    // The lines with what their amounts are computed from alone (number, type,
    // quantity, unit price, VAT treatment and discount; the description, unit and
    // catalogue item left empty), read from an index that holds just these: for
    // the views that show amounts and no line. Not a condition: which documents
    // are picked does not change.
    bool amounts_only = false;
};

// The finalized invoices that can still have something open (the reach `open`),
// newest created first, their lines read for their amounts: what every view of
// open invoices reads.
inline DocumentSelection open_invoices() { return {.reach = {.open = true}, .amounts_only = true}; }

// Documents handed on one at a time as they are read (for_each_document):
// `expect`, when given, is told first about how many will come, so that the
// caller can make room (the documents are counted for it); `take` gets each
// document with its lines.
struct DocumentSink {
    std::function<void(std::size_t)> expect = {};
    std::function<void(records::Invoice&&)> take;
};

// Each document of the company that `selection` picks, with its lines, handed to
// `each` as it is read, all in one read snapshot of `conn`: a list of thousands
// of documents is gone through without holding them all. For the pool's bulk
// reads:
//
//   co_await storage::bulk_read(pool, company, invoicing::for_each_document, company, selection, sink);
storage::Result<void> for_each_document(storage::Connection& conn, std::string_view company_id,
                                        const DocumentSelection& selection, const DocumentSink& each);

// How many documents of the company `selection` picks.
storage::Result<std::int64_t> count_picked_documents(storage::Connection& conn, std::string_view company_id,
                                                     const DocumentSelection& selection);

// The ids of the documents that `selection` picks, as the text of one JSON array
// to bind to a statement (storage/bound_list.hpp), made by SQLite: a list of
// thousands of ids held as one compact text while it is used. In the caller's
// read snapshot.
storage::Result<std::string> document_ids(storage::Connection& conn, std::string_view company_id,
                                          const DocumentSelection& selection);

// The exact sum of the document's payments, 0 without any; an amount text that
// does not read counts as 0 (and is logged with its payment id), an amount stored
// as a BLOB is read as the text of its bytes (storage/row_reader.hpp). A NULL
// amount and a total beyond the decimal range are decode errors.
storage::Result<Decimal> paid_amount(storage::Connection& conn, std::string_view company_id,
                                     std::string_view invoice_id);

// The sum of the payments of each document that `selection` picks and that has
// any (each sum as paid_amount gives it), read in one query on the caller's
// connection, inside the read snapshot it holds.
storage::Result<TextMap<Decimal>> paid_by_document(storage::Connection& conn, std::string_view company_id,
                                                   const DocumentSelection& selection);

// The sum of the payments of every document of the company that has any, by
// document id (each sum as paid_amount gives it), read in one query on the
// caller's connection, inside the read snapshot it holds.
storage::Result<TextMap<Decimal>> paid_by_invoice(storage::Connection& conn, std::string_view company_id);

// The only documents of which anything can still be open, by id, each with the
// sum of its payments (zero without any): the numbered documents that read as
// invoices but for the finalized invoices known to be paid in full (those that
// the reach `open` passes over). In the caller's read snapshot.
storage::Result<TextMap<Decimal>> unsettled_invoices(storage::Connection& conn, std::string_view company_id);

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
