#pragma once
// The bank import and payment links as the bank routes use them; no other area
// calls bank. Every operation answers records and outcomes; the routes write
// the replies.
//
//   QV_CO_TRY(auto imported, co_await bank::import_bank_statement(state, std::move(body), req.body_reader));
//   QV_CO_TRY(auto booked, co_await bank::confirm_bank_entry(state, company, entry_id, invoice_id));
//
// Each block below is written by the file named at its head.
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bank/entry_records.hpp"
#include "bank/matching_rules.hpp"
#include "bank/providers.hpp"
#include "common/decimal.hpp"
#include "http/api_error.hpp"
#include "http/app_state.hpp"
#include "records/enumerations.hpp"
#include "records/payment_records.hpp"
#include "storage/error.hpp"

namespace quorvane::http {
class BodyReader;
}

namespace quorvane::bank {

// --- importing a statement (statements.cpp) --------------------------------
//
// One bank statement file is read (MT940 or CAMT.053), then stored as one
// statement row and one entry per line that the company does not have yet
// (same bank reference), all in one transaction.

// What an import stored: the account the file names (none when it names none),
// the lines stored, the lines the company had already, the new statement's id.
struct StatementImport {
    std::optional<std::string> account_iban;
    std::int32_t imported = 0;
    std::int32_t skipped = 0;
    std::string statement_id;
};

// "error.bankimport.empty" for a blank file or one without lines,
// "error.bankimport.malformed" for one that cannot be read; nothing is written then.
// What the import makes of the file (its lines while they are read, then the text
// its turn stores and what storing it takes) holds room in the request's `room`
// until the import is answered (http/made_room.hpp); the busy error when no room
// came in time.
boost::asio::awaitable<http::ApiResult<StatementImport>> import_bank_statement(const http::AppState& state,
                                                                               records::bankimport::ImportBody body,
                                                                               http::BodyReader* room);

// --- the stored lines and the open invoices (entries.cpp) -------------------

// The entries of a list handed on one at a time as they are read, on one of the
// pool's connections (off the I/O threads): `expect` is told first how many
// will come, then `take` gets each entry with its candidates. The first error
// of `take` ends the list and is its result.
struct ListedEntrySink {
    std::function<void(std::size_t)> expect = [](std::size_t) {};
    std::function<storage::Result<void>(const ListedEntry&)> take;
};

// The entries of that status ("unmatched" when none is given, every status for
// ""), newest booking date first, each with its `candidates` (only an unmatched
// credit has any), matched against the open invoices read in the same snapshot.
// A list of many entries or open invoices is read in a turn of the bulk readers.
boost::asio::awaitable<http::ApiResult<void>> list_bank_entries(const http::AppState& state, std::string company_id,
                                                                std::optional<std::string> status,
                                                                const ListedEntrySink& each);


// The open invoices by number.
boost::asio::awaitable<http::ApiResult<std::vector<OpenInvoice>>> list_open_invoices(const http::AppState& state,
                                                                                     std::string company_id);

// --- deciding on a line (booking.cpp) ---------------------------------------
//
// Confirming books a line as a payment of method "bank" on an invoice, ignoring
// sets it aside. A booked line stays booked: it can be neither confirmed again
// nor ignored, so one receipt never becomes two payments.

// A line booked on an invoice: the invoice, its status as stored, and what is
// paid and open on it now.
struct BookedEntry {
    std::string invoice_id;
    records::InvoiceStatus invoice_status = records::InvoiceStatus::draft;
    Decimal open;
    Decimal paid;
};

// Claims the line and books its whole amount on the invoice in one transaction,
// then announces `invoice.paid` when the invoice has just become paid.
boost::asio::awaitable<http::ApiResult<BookedEntry>> confirm_bank_entry(const http::AppState& state,
                                                                        std::string company_id, std::string entry_id,
                                                                        std::string invoice_id);

// Marks the line ignored; an id the company has no line for changes nothing
// and is answered the same. A booked line: "error.bankimport.already_booked".
boost::asio::awaitable<http::ApiResult<void>> ignore_bank_entry(const http::AppState& state, std::string company_id,
                                                                std::string entry_id);

// --- payment links (payment_link.cpp) ---------------------------------------
//
// The online payment link for one invoice, through the company's payment
// provider (setting `payment_provider`). Nothing is written.

// "error.payment.not_finalized" for anything but a numbered invoice,
// "error.pay.nothing_open" when it is paid, then the provider's keys
// ("error.pay.not_configured" when there is none).
boost::asio::awaitable<http::ApiResult<PaymentLink>> request_payment_link(const http::AppState& state,
                                                                          std::string company_id,
                                                                          std::string invoice_id);

}  // namespace quorvane::bank
