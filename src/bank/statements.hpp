#pragma once
// Importing one bank statement file: read (MT940 or CAMT.053), then stored as
// one statement row and one entry per line that the company does not have yet
// (same bank reference), all in one transaction.
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "http/api_error.hpp"
#include "http/app_state.hpp"
#include "records/payment_records.hpp"

namespace quorvane::bank {

// The import reply: account_iban, imported, skipped, statement_id, status
// "imported". "error.bankimport.empty" for a blank file or one without lines,
// "error.bankimport.malformed" for one that cannot be read; nothing is written then.
boost::asio::awaitable<http::ApiResult<nlohmann::json>> import_bank_statement(const http::AppState& state,
                                                                              records::bankimport::ImportBody body);

}  // namespace quorvane::bank
