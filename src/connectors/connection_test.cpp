/*
 * Builds the list request that fits an integration's provider and passes it to the provider check,
 * whose result is the result of the test. A provider name outside the known five ends in a
 * validation error before that check is reached.
 */
#include "connectors/connection_test.hpp"

#include "common/try.hpp"
#include "connectors/catalog_rules.hpp"
#include "connectors/lightspeed.hpp"
#include "connectors/mollie.hpp"
#include "connectors/shopify.hpp"
#include "connectors/stripe.hpp"
#include "connectors/woocommerce.hpp"
#include "records/error_catalogue.hpp"

namespace quorvane::connectors {
namespace {

http::ApiResult<ProviderRequest> test_request(const LoadedIntegration& integration) {
    const auto provider = parse_provider(integration.provider);
    if (!provider) return std::unexpected(http::validation_error(records::error_keys::connector_not_implemented));
    // The nullopt leaves out the cursor; the 1 is the item limit, which the WooCommerce and
    // Lightspeed builders do not take.
    switch (*provider) {
        case Provider::woocommerce:
            return woocommerce_request(integration, std::nullopt);
        case Provider::shopify:
            return shopify_request(integration, std::nullopt, 1);
        case Provider::lightspeed:
            return lightspeed_request(integration, std::nullopt);
        case Provider::mollie:
            return mollie_request(integration, std::nullopt, 1);
        case Provider::stripe:
            return stripe_request(integration, std::nullopt, 1);
    }
    // Reached when the value matches no case, as it would after a `Provider` is added without one
    // here.
    return std::unexpected(http::validation_error(records::error_keys::connector_not_implemented));
}

}  // namespace

boost::asio::awaitable<http::ApiResult<void>> test_connection(const LoadedIntegration& integration) {
    QV_CO_TRY(auto request, test_request(integration));
    co_return co_await provider_check(integration, std::move(request));
}

}  // namespace quorvane::connectors
