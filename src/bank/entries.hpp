#pragma once
// The read side of the bank import: the stored lines with the invoices each
// unmatched credit may pay, and the invoices that still have an amount open.
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bank/matching_rules.hpp"
#include "http/api_error.hpp"
#include "http/app_state.hpp"

namespace quorvane::bank {

// `items`: the entries of that status ("unmatched" when none is given, every
// status for ""), each with its `candidates` (only an unmatched credit has any).
boost::asio::awaitable<http::ApiResult<nlohmann::json>> list_bank_entries(const http::AppState& state,
                                                                          std::string company_id,
                                                                          std::optional<std::string> status);

// `items`: the open invoices by number.
boost::asio::awaitable<http::ApiResult<nlohmann::json>> list_open_invoices(const http::AppState& state,
                                                                           std::string company_id);

}  // namespace quorvane::bank
