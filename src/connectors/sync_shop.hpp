#pragma once
// The steps the three shop connectors share for each order of a page: skip one
// without id, move the cursor, find or create the customer's relation, skip one
// without lines, import the finalized invoice.
//
//   std::vector<ShopOrder> orders = ...;               // read by the provider
//   co_return co_await import_shop_orders(integration, std::move(orders), "orders");
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/sync.hpp"
#include "integration/service.hpp"
#include "records/error_catalogue.hpp"

namespace quorvane::connectors {

// One order as a provider reads it.
struct ShopOrder {
    // The provider's id as text; "" means it has none and is skipped.
    std::string id;
    // Its position member, when a text.
    std::optional<std::string> cursor;
    integration::ExternalCustomer customer;
    // Everything but `relation_id`.
    integration::ExternalSale sale;
    // Set when a line cannot be imported as it stands (a price that does not
    // read): the error key, and the order is skipped with it.
    std::optional<std::string> refusal;
};

// An item line at `position` (from 1) of the provider's list.
records::InvoiceLine shop_line(std::size_t position, std::string description, std::string quantity,
                               std::string unit_price, records::VatTreatment vat);

// The order's `currency` trimmed and in upper case, "EUR" when it has none.
std::string shop_currency(const nlohmann::json& order);

// A line whose price does not read: the order is skipped with this key.
inline constexpr std::string_view unreadable_price = records::error_keys::invoice_invalid_price;

// Imports the orders in list order. The outcome's cursor starts as the stored
// one and becomes that of every order with an id, handled or skipped. An error
// of the relation or sale import that is the order's own is a skip with its
// reason; any other error ends the run.
boost::asio::awaitable<http::ApiResult<SyncOutcome>> import_shop_orders(const LoadedIntegration& integration,
                                                                        std::vector<ShopOrder> orders,
                                                                        std::string_view what);

}  // namespace quorvane::connectors
