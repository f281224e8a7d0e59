#pragma once
// Documents (quotes, orders, invoices, credit notes) and their lines in tables
// `invoices` and `invoice_lines`.
//
// Reads never fail on unknown stored texts: a kind, status, treatment or line type
// that is not one of ours falls back (invoice, draft, standard, item), a date that
// does not read is 1970-01-01. A column of the wrong type is a decode error.
//
// The Connection forms run their statements on the caller's connection and open no
// transaction, so that several of them commit together inside Pool::transaction:
//
//   co_await pool.transaction([&](Connection& c) -> Result<bool> {
//       QV_TRY(auto number, next_document_number(c, company, kind, year));
//       return assign_number(c, company, id, number);
//   });
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_map.hpp"
#include "invoicing/service.hpp"
#include "records/document_records.hpp"
#include "records/enumerations.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"
#include "storage/pool.hpp"

namespace quorvane::invoicing {

// The document of the company with this id, lines in line-number order; none when
// the company has no such document.
storage::Result<std::optional<records::Invoice>> select_invoice(storage::Connection& conn, std::string_view company_id,
                                                                std::string_view id);
boost::asio::awaitable<storage::Result<std::optional<records::Invoice>>> select_invoice(storage::Pool& pool,
                                                                                        std::string company_id,
                                                                                        std::string id);

// The company's documents of that kind and status (none: any), newest first (one
// second: newest stored first), each with its lines.
storage::Result<std::vector<records::Invoice>> select_invoices(storage::Connection& conn, std::string_view company_id,
                                                               std::optional<records::DocKind> kind,
                                                               std::optional<records::InvoiceStatus> status);

// The documents `filter` picks handed to `each.take` one at a time as they are
// read, so that only one document's lines are held at once; in one read snapshot.
storage::Result<void> for_each_document_row(storage::Connection& conn, std::string_view company_id,
                                            const DocumentFilter& filter, const DocumentSink& each);

// The sum of the payments of each document `filter` picks that has any, by id.
storage::Result<TextMap<Decimal>> select_paid_of_documents(storage::Connection& conn, std::string_view company_id,
                                                           const DocumentFilter& filter);

// The ids of the documents `filter` picks, as one list to bind
// (storage/bound_list.hpp), made by SQLite.
storage::Result<std::string> select_ids_of_documents(storage::Connection& conn, std::string_view company_id,
                                                     const DocumentFilter& filter);

// The numbered documents that read as invoices and are not known to be paid in
// full, by id, each with the sum of its payments (zero without any).
storage::Result<TextMap<Decimal>> select_unsettled_invoices(storage::Connection& conn, std::string_view company_id);

// How many documents of the company `filter` picks.
storage::Result<std::int64_t> count_picked_rows(storage::Connection& conn, std::string_view company_id,
                                                const DocumentFilter& filter);

// The companies that have finalized invoices not marked settled.
storage::Result<std::vector<std::string>> select_companies_with_unsettled_invoices(storage::Connection& conn);

// How many documents `filter` picks, and how many lines they hold together (0
// unless `count_lines`).
struct DocumentCount {
    std::int64_t documents = 0;
    std::int64_t lines = 0;
};
storage::Result<DocumentCount> count_documents(storage::Connection& conn, std::string_view company_id,
                                               const DocumentFilter& filter, bool count_lines);

storage::Result<std::vector<records::InvoiceLine>> select_invoice_lines(storage::Connection& conn,
                                                                        std::string_view company_id,
                                                                        std::string_view invoice_id);

// The document row and every line as the record gives them (two lines with one
// number violate the key). Inside the caller's transaction.
storage::Result<void> insert_invoice(storage::Connection& conn, const records::Invoice& invoice);

// Whether the company has a document with this id.
storage::Result<bool> invoice_exists(storage::Connection& conn, std::string_view company_id, std::string_view id);

// Whether a document of the company, of any kind and status, names the relation.
storage::Result<bool> relation_has_invoice_rows(storage::Connection& conn, std::string_view company_id,
                                                std::string_view relation_id);

// Rewrites a document that is still a draft: every member but company, id and
// number, and all its lines. False, with nothing written, when no draft row of
// that company and id is there (deleted, or finalized meanwhile).
storage::Result<bool> update_draft_row(storage::Connection& conn, const records::Invoice& invoice);

// Removes a document that is still a draft with its lines; false, with nothing
// removed, when there is no such draft.
storage::Result<bool> delete_draft_row(storage::Connection& conn, std::string_view company_id, std::string_view id);

// Draws the next value of the company's counter for the kind and year and writes
// the number: "2025-0001", "OFF-2025-0001", "CN-2025-10000". Inside the caller's
// transaction, so a number whose document is not written is never used up.
storage::Result<std::string> next_document_number(storage::Connection& conn, std::string_view company_id,
                                                  records::DocKind kind, int year);

// Gives a document without a number its number and status sent; false, with
// nothing written, when the document has a number already (or does not exist).
storage::Result<bool> assign_number(storage::Connection& conn, std::string_view company_id, std::string_view id,
                                    std::string_view number);

// The stored status of a document, none when it does not exist.
storage::Result<std::optional<records::InvoiceStatus>> select_invoice_status(storage::Connection& conn,
                                                                             std::string_view company_id,
                                                                             std::string_view id);
storage::Result<void> set_invoice_status(storage::Connection& conn, std::string_view company_id, std::string_view id,
                                         records::InvoiceStatus status);

// How many documents without a number whose kind reads as invoice the company has.
storage::Result<std::int64_t> count_draft_invoices(storage::Connection& conn, std::string_view company_id);

// Marks the document as known to be paid in full (its lines computed, its
// payments reaching its gross total), or not. A change to its lines, payments or
// price basis clears the mark by itself (migration 021_settled_documents).
storage::Result<void> set_settled(storage::Connection& conn, std::string_view company_id, std::string_view id,
                                  bool settled);

// How many of the company's invoices carry a number, fall due before `date` and
// are neither known to be paid in full (set_settled) nor marked paid.
storage::Result<std::int64_t> count_unpaid_invoices_due_before(storage::Connection& conn, std::string_view company_id,
                                                               Date date);

}  // namespace quorvane::invoicing
