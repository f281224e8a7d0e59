#pragma once
// The connector kinds this server implements, and the catalogue the front end
// shows when an administrator adds a connection.
//
//   if (!parse_provider(body.provider)) ...          // byte for byte: "Mollie" is none
//   connector_by_kind("lightspeed")->status;         // Status::beta
//   connector_catalog_text();                        // the `items` of GET .../catalog
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/connector_records.hpp"

namespace quorvane::connectors {

enum class Provider { woocommerce, shopify, lightspeed, mollie, stripe };

// The provider named exactly by `text` (no trimming, case counts), or none.
std::optional<Provider> parse_provider(std::string_view text);

// The five descriptors, in catalogue order: woocommerce, shopify, lightspeed,
// mollie, stripe. Built once; never changes.
const std::vector<records::ConnectorDescriptor>& connector_catalog();

// The descriptor whose kind equals `kind` byte for byte, or none.
std::optional<records::ConnectorDescriptor> connector_by_kind(std::string_view kind);

// The array of every descriptor's object with `implemented` among its members, in
// catalogue order.
std::string connector_catalog_text();

}  // namespace quorvane::connectors
