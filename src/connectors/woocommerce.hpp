#pragma once
// WooCommerce (REST API v3): the shop's orders, oldest change first, become
// finalized invoices of relations made for their customers; paid ones are paid
// when the configuration's `mark_paid` is on.
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "connectors/sync.hpp"
#include "connectors/sync_shop.hpp"

namespace quorvane::connectors {

// The orders request after `cursor`, with Basic authentication.
http::ApiResult<ProviderRequest> woocommerce_request(const LoadedIntegration& integration,
                                                     const std::optional<std::string>& cursor);

// One element of the orders array.
ShopOrder read_woocommerce_order(const nlohmann::json& order, bool mark_paid);

boost::asio::awaitable<http::ApiResult<SyncOutcome>> sync_woocommerce(const LoadedIntegration& integration);

}  // namespace quorvane::connectors
