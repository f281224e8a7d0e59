#pragma once
// The connection test: the provider's list request without cursor (one item
// where the address carries a limit), of which only the status counts.
//
//   QV_CO_CHECK(co_await test_connection(loaded));   // "error.connector.test_failed", ...
#include <boost/asio/awaitable.hpp>

#include "connectors/sync.hpp"

namespace quorvane::connectors {

boost::asio::awaitable<http::ApiResult<void>> test_connection(const LoadedIntegration& integration);

}  // namespace quorvane::connectors
