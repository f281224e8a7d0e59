#include "access/service.hpp"

#include "access/apikey_service.hpp"
#include "access/apikey_store.hpp"
#include "access/company_store.hpp"
#include "access/passwords.hpp"
#include "common/dates.hpp"
#include "common/try.hpp"
#include "http/app_state.hpp"

namespace quorvane::access {

namespace {

// Whether the secret of the key `key` is `secret`: from the memory of keys checked
// before, else by the Argon2id check, whose success the memory then keeps unless
// a key was revoked since `epoch`.
boost::asio::awaitable<bool> secret_matches(const http::AppState& state, const ApiKey& key, std::string_view secret,
                                            http::KeyMemory::Epoch epoch) {
    http::KeyMemory& memory = *state.api_keys;
    const std::string text = key_text(key.id, secret);
    const http::KeyHolder holder{key.id, key.company_id};
    if (memory.recall(text) == holder) co_return true;
    memory.count_hash_run();
    if (!co_await password_matches(state, std::string(secret), key.hash)) co_return false;
    memory.remember(text, holder, epoch);
    co_return true;
}

}  // namespace

boost::asio::awaitable<http::ApiResult<std::optional<std::string>>> verify_api_key(const http::AppState& state,
                                                                                   std::string_view id,
                                                                                   std::string_view secret) {
    // Read before the row: a revoke that the row does not show yet moves it on.
    const auto epoch = state.api_keys->epoch();
    QV_CO_TRY(const auto key, co_await access::find_api_key(*state.pool, std::string(id)));
    if (!key || key->revoked) co_return std::nullopt;
    if (!co_await secret_matches(state, *key, secret, epoch)) co_return std::nullopt;

    // A failed write of the time of use refuses nothing.
    (void)co_await access::touch_api_key(*state.pool, std::string(id), now_time_text());
    co_return key->company_id;
}

boost::asio::awaitable<http::ApiResult<std::vector<std::string>>> company_ids(storage::Pool& pool) {
    QV_CO_TRY(const auto companies, co_await select_companies(pool));
    std::vector<std::string> ids;
    ids.reserve(companies.size());
    for (const auto& company : companies) ids.push_back(company.id);
    co_return ids;
}

}  // namespace quorvane::access
