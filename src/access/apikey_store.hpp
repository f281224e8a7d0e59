#pragma once
// API keys (table `api_keys`): the rows behind the integration API's credentials.
// A row holds the Argon2id hash of the key's secret and a display prefix, never
// the key itself. Each operation is one statement on a connection of the pool.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/error.hpp"
#include "storage/pool.hpp"

namespace quorvane::access {


// A key as the administration lists it: no hash, no company.
struct ApiKey {
    std::string id;
    std::string name;
    std::string prefix;
    std::string created_at;
    std::optional<std::string> last_used_at;
    bool revoked = false;
};

struct NewApiKey {
    std::string id;
    std::string company_id;
    std::string name;
    std::string hash;
    std::string prefix;
    std::string created_at;
};

// What the integration key check needs of a key.
struct ApiKeyAuth {
    std::string company_id;
    std::string hash;
    bool revoked = false;
};

boost::asio::awaitable<storage::Result<void>> insert_api_key(storage::Pool& pool, NewApiKey key);

// Every key of the company, revoked ones included, newest first.
boost::asio::awaitable<storage::Result<std::vector<ApiKey>>> list_company_api_keys(storage::Pool& pool, std::string company_id);

// Marks the key revoked; gives the number of rows matched (0: no such key there).
boost::asio::awaitable<storage::Result<std::int64_t>> set_api_key_revoked(storage::Pool& pool, std::string company_id, std::string id);

// The key with this id, whatever its company.
boost::asio::awaitable<storage::Result<std::optional<ApiKeyAuth>>> find_api_key_by_id(storage::Pool& pool, std::string id);

// Records the time of use (time text form).
boost::asio::awaitable<storage::Result<void>> touch_api_key(storage::Pool& pool, std::string id, std::string used_at);

}  // namespace quorvane::access
