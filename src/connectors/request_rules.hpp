#pragma once
// The addresses and authentication of the connectors' provider requests.
//
//   woocommerce_orders_url("https://shop.nl//", "2024-05-01T10:00:00");
//   // "https://shop.nl/wp-json/wc/v3/orders?...&modified_after=2024-05-01T10%3A00%3A00"
//   basic_authorization("ck", "cs");             // "Basic Y2s6Y3M="
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/temporary_string.hpp"

namespace quorvane::connectors {

// Every "/" at the end removed, nothing else.
std::string_view without_trailing_slashes(std::string_view base);
template <TemporaryString S>
std::string without_trailing_slashes(S&& base) {
    return std::string(without_trailing_slashes(std::string_view(base)));
}

// A position the provider gave that may be sent back: not empty and free of
// control characters.
bool usable_cursor(std::string_view cursor);

// The list requests, without cursor when it is none or empty.
std::string woocommerce_orders_url(std::string_view base, const std::optional<std::string>& cursor);
std::string shopify_orders_url(std::string_view base, const std::optional<std::string>& cursor,
                               std::uint32_t page_size);
std::string lightspeed_sales_url(std::string_view base, const std::optional<std::string>& cursor);

// The public API bases, and the one a configuration's `api_base` chooses.
inline constexpr std::string_view mollie_public_api = "https://api.mollie.com";
inline constexpr std::string_view stripe_public_api = "https://api.stripe.com";
std::string api_base_or(std::string_view configured, std::string_view public_base);

// "Basic " and the Base64 of user ":" password; "Bearer " and the token.
std::string basic_authorization(std::string_view user, std::string_view password);
std::string bearer_authorization(std::string_view token);

// A value of the query of `url` (percent-decoded), or none.
std::optional<std::string> query_parameter(std::string_view url, std::string_view name);

}  // namespace quorvane::connectors
