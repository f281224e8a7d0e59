#pragma once
// The calls to the bookkeeping product Palomesh at its base address
// (`ledger_url`), each with a client of its own, inside the caller's request.
//
//   QV_CO_CHECK(co_await check_ledger(state, url, token));        // GET <url>/api/v1/health
//   QV_CO_TRY(auto result, co_await send_booking(state, url, token, document));
//
// The token, trimmed, goes as "Authorization: Bearer <token>" when it is not
// blank, and only over https or to a loopback host: otherwise nothing is sent
// and the call fails as unreachable. Errors are validation errors with the
// ledger keys: "error.ledger.unreachable" (no response), "error.ledger.failed"
// (a status outside 2xx), "error.ledger.failed:<why>" (a 2xx reply that is no
// BookResult, or whose body broke off).
#include <boost/asio/awaitable.hpp>
#include <string>

#include "http/api_error.hpp"
#include "http/app_state.hpp"
#include "ledger/booking_rules.hpp"

namespace quorvane::ledger {

inline constexpr std::string_view ledger_log_target = "quorvane_api::ledger";

// Whether Palomesh answers its health request with a 2xx status. Logs nothing
// but a token that may not travel.
boost::asio::awaitable<http::ApiResult<void>> check_ledger(const http::AppState& state, std::string ledger_url,
                                                           std::string token);

// Posts the document to <url>/api/v1/sales-invoices/book and reads the answer.
// A missing response and a refusing status are each one WARN line (target
// `quorvane_api::ledger`), the refusal's body escaped and cut.
boost::asio::awaitable<http::ApiResult<BookResult>> send_booking(const http::AppState& state, std::string ledger_url,
                                                                 std::string token, const BookingDocument& document);

}  // namespace quorvane::ledger
