#pragma once
// The coupling with the bookkeeping product Palomesh as the ledger routes and
// the composition root use it: testing the connection, finding Palomesh's
// manifest, booking an invoice, and reading an invoice's booking back.
//
//   QV_CO_CHECK(co_await ledger::test_ledger_connection(state, company));
//   QV_CO_TRY(auto result, co_await ledger::book_invoice(state, company, invoice_id));
//   api.merge(invoicing::routes(ledger::invoice_booking_in));     // the full view's `ledger`
//
// Where Palomesh is comes from the company's settings (`ledger_url`, own row
// else company "default"'s) with its token (`ledger_api_token`, revealed);
// `ledger_enabled` gates nothing here.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "discovery/service.hpp"
#include "http/api_error.hpp"
#include "http/app_state.hpp"
#include "invoicing/service.hpp"
#include "ledger/booking_rules.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::ledger {

// Whether the company's Palomesh answers its health request: a blank
// `ledger_url` and no answer are "error.ledger.unreachable".
boost::asio::awaitable<http::ApiResult<void>> test_ledger_connection(const http::AppState& state,
                                                                     std::string company_id);

// Palomesh's manifest in the server's manifest directory; none when it wrote none.
boost::asio::awaitable<std::optional<discovery::AppManifest>> detect_ledger(const http::AppState& state);

// Books the company's numbered invoice in Palomesh and stores its answer as the
// invoice's booking (one row per invoice, the latest answer). Fails, in this
// order: 404 for an unknown invoice, "error.invoice.ubl_only_invoice" for another
// kind, "error.ledger.not_finalized" without a number, "error.ledger.unreachable"
// without a `ledger_url`, then the relation read, the amounts and Palomesh's
// errors (ledger/client.hpp). A failed write after Palomesh booked is answered
// 500; booking the invoice again records it.
boost::asio::awaitable<http::ApiResult<BookResult>> book_invoice(const http::AppState& state, std::string company_id,
                                                                 std::string invoice_id);

// The invoice's booking on the caller's connection; none when it was never booked.
storage::Result<std::optional<invoicing::LedgerBooking>> invoice_booking_in(storage::Connection& conn,
                                                                            std::string_view company_id,
                                                                            std::string_view invoice_id);

}  // namespace quorvane::ledger
