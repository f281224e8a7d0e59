#pragma once
// The two decisions on an imported line: confirming books it as a payment of
// method "bank" on an invoice, ignoring sets it aside. A booked line stays
// booked: it can be neither confirmed again nor ignored, so one receipt never
// becomes two payments.
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <string>

#include "http/api_error.hpp"
#include "http/app_state.hpp"

namespace quorvane::bank {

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

}  // namespace quorvane::bank
