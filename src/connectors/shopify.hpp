#pragma once
// Shopify (Admin REST API 2024-01): the shop's orders, oldest update first,
// become finalized invoices of relations made for their customers; paid ones are
// paid when the configuration's `mark_paid` is on.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "connectors/sync.hpp"
#include "connectors/sync_shop.hpp"

namespace quorvane::connectors {

// The orders request from `cursor` on, `page_size` orders, with the shop's token.
http::ApiResult<ProviderRequest> shopify_request(const LoadedIntegration& integration,
                                                 const std::optional<std::string>& cursor, std::uint32_t page_size);

// One element of `orders`.
ShopOrder read_shopify_order(const nlohmann::json& order, bool mark_paid);

boost::asio::awaitable<http::ApiResult<SyncOutcome>> sync_shopify(const LoadedIntegration& integration);

}  // namespace quorvane::connectors
