#pragma once
// Documents (quotes, orders, invoices, credit notes) and their lines in tables
// `invoices` and `invoice_lines`.
//
// Reads never fail on unknown stored texts: a kind, status, treatment or line type
// that is not one of ours falls back (invoice, draft, standard, item), a date that
// does not read is 1970-01-01; a text column that holds a BLOB or a number is read
// as its text (storage/row_reader.hpp). A NULL text, or a line number that is no
// integer, is a decode error.
//
// Besides these, store.cpp defines the reads of invoicing/document_reads.hpp.
// Each runs its statements on the caller's connection and opens no transaction,
// so that several of them commit together inside Pool::transaction:
//
//   co_await pool.transaction([&](Connection& c) -> Result<bool> {
//       QV_TRY(auto number, next_document_number(c, company, kind, year));
//       return assign_number(c, company, id, number);
//   });
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_map.hpp"
#include "invoicing/document_reads.hpp"
#include "records/document_records.hpp"
#include "records/enumerations.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::invoicing {

// The company's documents of that kind and status (none: any), newest first (one
// second: newest stored first), each with its lines.
storage::Result<std::vector<records::Invoice>> select_invoices(storage::Connection& conn, std::string_view company_id,
                                                               std::optional<records::DocKind> kind,
                                                               std::optional<records::InvoiceStatus> status);

// The companies that have finalized invoices not marked settled.
storage::Result<std::vector<std::string>> select_companies_with_unsettled_invoices(storage::Connection& conn);

storage::Result<std::vector<records::InvoiceLine>> select_invoice_lines(storage::Connection& conn,
                                                                        std::string_view company_id,
                                                                        std::string_view invoice_id);

// The document row and every line as the record gives them (two lines with one
// number violate the key). Inside the caller's transaction.
storage::Result<void> insert_invoice(storage::Connection& conn, const records::Invoice& invoice);

// Whether the company has a document with this id.
storage::Result<bool> invoice_exists(storage::Connection& conn, std::string_view company_id, std::string_view id);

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

// Marks the document as known to be paid in full (its lines computed, its
// payments reaching its gross total), or not. A change to its lines, payments or
// price basis clears the mark by itself (migration 021_settled_documents).
storage::Result<void> set_settled(storage::Connection& conn, std::string_view company_id, std::string_view id,
                                  bool settled);

}  // namespace quorvane::invoicing
