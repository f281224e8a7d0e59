/*
 * Builds the list addresses and authorization headers the connectors send, and picks values back
 * out of addresses a provider returns. The functions are pure text work without shared state. Each
 * base loses its trailing slashes before a path is joined to it, and cursors are percent-encoded
 * on the way in and decoded on the way out.
 */
#include "connectors/request_rules.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "common/base64.hpp"
#include "common/percent_encoding.hpp"
#include "common/white_space.hpp"

namespace quorvane::connectors {
namespace {

// Joins with "&", so `url` must already have a query. Encoding matters for timestamps: a bare "+"
// in an offset such as +02:00 could be read as a space.
std::string with_cursor(std::string url, std::string_view parameter, const std::optional<std::string>& cursor) {
    if (cursor && !cursor->empty()) url += std::string("&") + std::string(parameter) + "=" + percent_encode(*cursor);
    return url;
}

}  // namespace

// The result is a view into `base` and lives no longer than the text behind it.
std::string_view without_trailing_slashes(std::string_view base) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return base;
}

bool usable_cursor(std::string_view cursor) {
    if (cursor.empty()) return false;
    // Bytes are taken as unsigned, since a signed char of 0x80 or above would be negative and
    // count as a control character.
    for (unsigned char c : cursor)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

std::string woocommerce_orders_url(std::string_view base, const std::optional<std::string>& cursor) {
    return with_cursor(std::string(without_trailing_slashes(base)) +
                           "/wp-json/wc/v3/orders?per_page=25&orderby=modified&order=asc&status=processing,completed",
                       "modified_after", cursor);
}

std::string shopify_orders_url(std::string_view base, const std::optional<std::string>& cursor,
                               std::uint32_t page_size) {
    return with_cursor(
        std::string(without_trailing_slashes(base)) +
            "/admin/api/2024-01/orders.json?status=any&order=updated_at+asc&limit=" + std::to_string(page_size),
        "updated_at_min", cursor);
}

std::string lightspeed_sales_url(std::string_view base, const std::optional<std::string>& cursor) {
    return with_cursor(
        std::string(without_trailing_slashes(base)) + "/api/v1/sales?status=completed&order=completed_at+asc", "since",
        cursor);
}

std::string api_base_or(std::string_view configured, std::string_view public_base) {
    return std::string(without_trailing_slashes(is_blank(configured) ? public_base : configured));
}

std::string basic_authorization(std::string_view user, std::string_view password) {
    return "Basic " + base64_encode(std::string(user) + ":" + std::string(password));
}

std::string bearer_authorization(std::string_view token) { return "Bearer " + std::string(token); }

std::optional<std::string> query_parameter(std::string_view url, std::string_view name) {
    const auto parsed = boost::urls::parse_uri_reference(url);
    if (!parsed) return std::nullopt;
    // The first parameter with the name and an "=" wins: "?from" gives none, "?from=" an empty
    // string.
    for (const auto& param : parsed->params())
        if (param.key == name && param.has_value) return std::string(param.value);
    return std::nullopt;
}

}  // namespace quorvane::connectors
