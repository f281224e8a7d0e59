/*
 * Makes, lists and revokes API keys on top of the key store. A new key gets a random id and
 * secret; the secret is hashed for the row, and its plain text leaves only in the returned token.
 * Revoking changes the row first and then the key memory in `state.api_keys`.
 */
#include "access/apikey_service.hpp"

#include "access/apikey_store.hpp"
#include "access/passwords.hpp"
#include "access/service.hpp"
#include "auth/password.hpp"
#include "common/dates.hpp"
#include "common/ids.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "http/app_state.hpp"
#include "records/error_catalogue.hpp"

namespace quorvane::access {

namespace asio = boost::asio;

// With id "ab12" and secret "cd34" the text is the product prefix followed by "ab12_cd34".
std::string key_text(std::string_view id, std::string_view secret) {
    std::string text(key_product_prefix);
    text.append(id).append("_").append(secret);
    return text;
}

// The three bytes are "…" in UTF-8. An id shorter than six characters is taken whole.
std::string display_prefix(std::string_view id) {
    std::string text(key_product_prefix);
    text.append(id.substr(0, 6)).append("\xe2\x80\xa6");
    return text;
}

asio::awaitable<http::ApiResult<std::vector<ApiKey>>> load_api_keys(storage::Pool& pool, std::string company_id) {
    co_return co_await list_company_api_keys(pool, std::move(company_id));
}

asio::awaitable<http::ApiResult<NewApiKey>> add_api_key(const http::AppState& state, std::string company_id,
                                                        std::optional<std::string> name) {
    // A missing name is treated like an empty one. The result has to be a string of its own,
    // because `value_or` gives a temporary that ends with this statement.
    const std::string trimmed(trim_white_space(name.value_or("")));
    if (trimmed.empty()) co_return std::unexpected(http::validation_error(records::error_keys::apikey_name_required));

    const std::string id = new_uuid_hex();
    const std::string secret = quorvane::auth::generate_token_hex();
    QV_CO_TRY(auto hash, co_await hash_password_off_io(state, secret));
    ApiKey key{.company_id = std::move(company_id),
               .id = id,
               .name = trimmed,
               .prefix = display_prefix(id),
               .hash = std::move(hash),
               .created_at = now_time_text(),
               .last_used_at = std::nullopt};
    // Built before the insert, since `key` is moved away there and `key.prefix` is still needed.
    // If the insert fails, the token is dropped with the error and no client sees it.
    NewApiKey made{.id = id, .name = trimmed, .prefix = key.prefix, .token = key_text(id, secret)};
    QV_CO_CHECK(co_await insert_api_key(*state.pool, std::move(key)));
    co_return made;
}

asio::awaitable<http::ApiResult<void>> revoke_key(const http::AppState& state, std::string company_id, std::string id) {
    // `id` is copied, not moved: the refusal and the forgetting below still need it.
    QV_CO_TRY(const auto matched, co_await set_api_key_revoked(*state.pool, std::move(company_id), id));
    if (matched == 0) co_return std::unexpected(http::not_found("ApiKey", id));
    // After the row: a check that read the row before it cannot remember the key.
    state.api_keys->forget(id);
    co_return http::ApiResult<void>{};
}

}  // namespace quorvane::access
