#pragma once
// API keys (table `api_keys`): the rows behind the integration API's credentials.
// A row holds the Argon2id hash of the key's secret and a display prefix, never
// the key itself. Each operation is one statement on a connection of the pool.
//
//   QV_CO_TRY(auto key, co_await access::find_api_key(pool, id));  // none: no such key
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "access/rows.hpp"
#include "storage/error.hpp"
#include "storage/pool.hpp"

namespace quorvane::access {

boost::asio::awaitable<storage::Result<void>> insert_api_key(storage::Pool& pool, ApiKey key);

// Every key of the company, revoked ones included, newest first.
boost::asio::awaitable<storage::Result<std::vector<ApiKey>>> list_company_api_keys(storage::Pool& pool,
                                                                                   std::string company_id);

// Marks the key revoked; gives the number of rows matched (0: no such key there).
boost::asio::awaitable<storage::Result<std::int64_t>> set_api_key_revoked(storage::Pool& pool, std::string company_id,
                                                                          std::string id);

// The key with this id, whatever its company.
boost::asio::awaitable<storage::Result<std::optional<ApiKey>>> find_api_key(storage::Pool& pool, std::string id);

// Records the time of use (time text form).
boost::asio::awaitable<storage::Result<void>> touch_api_key(storage::Pool& pool, std::string id, std::string used_at);

}  // namespace quorvane::access
