#pragma once
// The bank import and payment links as the bank routes use them; no other area
// calls bank. Every operation answers its reply body, ready to be sent.
//
//   QV_CO_TRY(auto reply, co_await bank::import_bank_statement(state, std::move(body)));
//   QV_CO_TRY(auto reply, co_await bank::confirm_bank_entry(state, company, entry_id, invoice_id));
//
// Each block below is written by the file named at its head.
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "http/api_error.hpp"
#include "http/app_state.hpp"
#include "records/payment_records.hpp"

namespace quorvane::bank {

// --- importing a statement (statements.cpp) --------------------------------
//
// One bank statement file is read (MT940 or CAMT.053), then stored as one
// statement row and one entry per line that the company does not have yet
// (same bank reference), all in one transaction.

// The import reply: account_iban, imported, skipped, statement_id, status
// "imported". "error.bankimport.empty" for a blank file or one without lines,
// "error.bankimport.malformed" for one that cannot be read; nothing is written then.
boost::asio::awaitable<http::ApiResult<nlohmann::json>> import_bank_statement(const http::AppState& state,
                                                                              records::bankimport::ImportBody body);

// --- the stored lines and the open invoices (entries.cpp) -------------------

// The reply body {"items":[...]}: the entries of that status ("unmatched" when
// none is given, every status for ""), each with its `candidates` (only an
// unmatched credit has any), written as the entries are read.
boost::asio::awaitable<http::ApiResult<std::string>> list_bank_entries(const http::AppState& state,
                                                                       std::string company_id,
                                                                       std::optional<std::string> status);

// About how many bytes list_bank_entries of the company answers (every entry
// counted, with a few suggestions each).
boost::asio::awaitable<http::ApiResult<std::size_t>> bank_entries_estimate(const http::AppState& state,
                                                                           std::string company_id);

// `items`: the open invoices by number.
boost::asio::awaitable<http::ApiResult<nlohmann::json>> list_open_invoices(const http::AppState& state,
                                                                           std::string company_id);

// --- deciding on a line (booking.cpp) ---------------------------------------
//
// Confirming books a line as a payment of method "bank" on an invoice, ignoring
// sets it aside. A booked line stays booked: it can be neither confirmed again
// nor ignored, so one receipt never becomes two payments.

// Claims the line and books its whole amount on the invoice in one transaction,
// then announces `invoice.paid` when the invoice has just become paid. The
// reply: invoice_id, invoice_status (as stored), open, paid, status "booked".
boost::asio::awaitable<http::ApiResult<nlohmann::json>> confirm_bank_entry(const http::AppState& state,
                                                                           std::string company_id, std::string entry_id,
                                                                           std::string invoice_id);

// Marks the line ignored; an id the company has no line for changes nothing
// and is answered the same. A booked line: "error.bankimport.already_booked".
boost::asio::awaitable<http::ApiResult<nlohmann::json>> ignore_bank_entry(const http::AppState& state,
                                                                          std::string company_id, std::string entry_id);

// --- payment links (payment_link.cpp) ---------------------------------------
//
// The online payment link for one invoice, through the company's payment
// provider (setting `payment_provider`). Nothing is written.

// The reply: provider_ref, url. "error.payment.not_finalized" for anything but
// a numbered invoice, "error.pay.nothing_open" when it is paid, then the
// provider's keys ("error.pay.not_configured" when there is none).
boost::asio::awaitable<http::ApiResult<nlohmann::json>> request_payment_link(const http::AppState& state,
                                                                             std::string company_id,
                                                                             std::string invoice_id);

}  // namespace quorvane::bank
