#pragma once
// Mollie (payments API v2): paid payments are booked on the invoices whose
// numbers they carry, newest first, page after page until one booked before.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "connectors/sync.hpp"
#include "connectors/sync_payments.hpp"

namespace quorvane::connectors {

// The payments list of `limit` entries from the payment `from` on (none: the
// newest), with the bearer key.
ProviderRequest mollie_request(const LoadedIntegration& integration, const std::optional<std::string>& from,
                               std::uint32_t limit);

// One element of `_embedded.payments`. What is booked is `amount` less
// `amountRefunded`; a payment with nothing left is not paid.
ProviderPayment read_mollie_payment(const nlohmann::json& payment);

// The `from` of the next page (`_links.next`), or none on the last page.
std::optional<std::string> mollie_next_page(const nlohmann::json& body);

boost::asio::awaitable<http::ApiResult<SyncOutcome>> sync_mollie(const LoadedIntegration& integration);

}  // namespace quorvane::connectors
