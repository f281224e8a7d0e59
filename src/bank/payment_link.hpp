#pragma once
// The online payment link for one invoice, through the company's payment
// provider (setting `payment_provider`). Nothing is written.
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <string>

#include "http/api_error.hpp"
#include "http/app_state.hpp"

namespace quorvane::bank {

// The reply: provider_ref, url. "error.payment.not_finalized" for anything but
// a numbered invoice, "error.pay.nothing_open" when it is paid, then the
// provider's keys ("error.pay.not_configured" when there is none).
boost::asio::awaitable<http::ApiResult<nlohmann::json>> request_payment_link(const http::AppState& state,
                                                                             std::string company_id,
                                                                             std::string invoice_id);

}  // namespace quorvane::bank
