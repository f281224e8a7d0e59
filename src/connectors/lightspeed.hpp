#pragma once
// Lightspeed (point of sale): completed sales, oldest first, become finalized and
// fully paid invoices with prices including VAT, of a relation for the customer
// or, for an anonymous sale, one per till.
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "connectors/sync.hpp"
#include "connectors/sync_shop.hpp"

namespace quorvane::connectors {

// The sales request after `cursor`, with the bearer token.
http::ApiResult<ProviderRequest> lightspeed_request(const LoadedIntegration& integration,
                                                    const std::optional<std::string>& cursor);

// One element of `sales`.
ShopOrder read_lightspeed_sale(const nlohmann::json& sale);

boost::asio::awaitable<http::ApiResult<SyncOutcome>> sync_lightspeed(const LoadedIntegration& integration);

}  // namespace quorvane::connectors
