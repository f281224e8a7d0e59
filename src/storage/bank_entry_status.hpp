#pragma once
// The outcome of matching one imported bank line (table `bank_entries`): "booked"
// with the invoice it was booked on, or "ignored" with none.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::storage {

class Pool;

// Writes status and matched invoice (none clears an earlier match). An unknown
// entry id changes nothing and still succeeds.
//
// Confirming a line inserts a payment and sets "booked": run both in one
// Pool::transaction with the Connection forms, or a failure between them leaves a
// booked payment on a line that still reads "unmatched".
Result<void> set_bank_entry_status(Connection& conn, std::string_view company_id, std::string_view entry_id,
                                   std::string_view status, const std::optional<std::string>& matched_invoice_id);
boost::asio::awaitable<Result<void>> set_bank_entry_status(Pool& pool, std::string company_id, std::string entry_id,
                                                           std::string status,
                                                           std::optional<std::string> matched_invoice_id);

}  // namespace quorvane::storage
