#pragma once
// Sending one dunning letter: the steps the send route (send_invoice_dunning,
// service.hpp) and the automatic run share: claim its level with the log row,
// e-mail it, release the claim when it could not be delivered. Used only inside
// the dunning area.
//
//   QV_CO_TRY(auto claim, co_await claim_letter(state, company, dunning, channel_email, true));
//   if (!claim) ...                                   // another send took the level
//   auto outcome = co_await email_letter(state, company, dunning);
//   if (!outcome || outcome->failed()) co_await release_letter(state, company, *claim);
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "delivery/service.hpp"
#include "dunning/state_rules.hpp"
#include "http/api_error.hpp"
#include "http/app_state.hpp"

namespace quorvane::dunning {

// The log target of the letters and the automatic run.
inline constexpr std::string_view log_target = "quorvane_api::dunning";

// Writes the log row of the state's letter by `channel`, now. With
// `above_sent`, in the same transaction and only while the state's level is
// still above the highest level logged for the invoice. The row's id; none when
// another send logged that level (or a higher one) first.
boost::asio::awaitable<http::ApiResult<std::optional<std::string>>> claim_letter(const http::AppState& state,
                                                                                 const std::string& company_id,
                                                                                 const InvoiceDunning& dunning,
                                                                                 std::string_view channel,
                                                                                 bool above_sent);

// Removes the claimed row of a letter that was not delivered. A failure is
// logged (WARN): the row then still says sent.
boost::asio::awaitable<void> release_letter(const http::AppState& state, const std::string& company_id,
                                            const std::string& log_id);

// Renders the letter and mails it to the relation's address through the
// company's dispatcher (the caller has checked the address). The rendering's
// or the dispatcher's error, else the delivery's outcome.
boost::asio::awaitable<http::ApiResult<delivery::DeliveryOutcome>> email_letter(const http::AppState& state,
                                                                                const std::string& company_id,
                                                                                const InvoiceDunning& dunning);

}  // namespace quorvane::dunning
