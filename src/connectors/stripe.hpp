#pragma once
// Stripe (charges API v1): succeeded, paid and captured charges are booked, less
// their refunds, on the invoices whose numbers they carry, newest first, page
// after page until one booked before.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "connectors/sync.hpp"
#include "connectors/sync_payments.hpp"

namespace quorvane::connectors {

// The charges list of `limit` entries after the charge `starting_after` (none:
// the newest), with the bearer key.
ProviderRequest stripe_request(const LoadedIntegration& integration, const std::optional<std::string>& starting_after,
                               std::uint32_t limit);

// One element of `data`. The amount is in the currency's minor units; one that
// is no whole number is a refusal, one of 0 or below reads as "0" (which the
// booking refuses). What is
// booked is `amount` less `amount_refunded`; an uncaptured or refunded charge,
// or one with nothing left, is not paid.
ProviderPayment read_stripe_charge(const nlohmann::json& charge);

boost::asio::awaitable<http::ApiResult<SyncOutcome>> sync_stripe(const LoadedIntegration& integration);

}  // namespace quorvane::connectors
