#include "access/apikey_routes.hpp"

#include "access/apikey_store.hpp"
#include "access/passwords.hpp"
#include "access/service.hpp"
#include "auth/password.hpp"
#include "common/dates.hpp"
#include "common/ids.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "http/app_state.hpp"
#include "http/extract.hpp"
#include "records/json_writer.hpp"

namespace quorvane::access {
namespace {

namespace asio = boost::asio;

nlohmann::json key_json(const access::ApiKey& key) {
    nlohmann::json out = nlohmann::json::object();
    records::json_field_string(out, "id", key.id);
    records::json_field_string(out, "name", key.name);
    records::json_field_string(out, "prefix", key.prefix);
    records::json_field_string(out, "created_at", key.created_at);
    records::json_field_opt_string(out, "last_used_at", key.last_used_at);
    records::json_field_bool(out, "revoked", key.revoked);
    return out;
}

}  // namespace

std::string key_text(std::string_view id, std::string_view secret) {
    std::string text(key_product_prefix);
    text.append(id).append("_").append(secret);
    return text;
}

std::string display_prefix(std::string_view id) {
    std::string text(key_product_prefix);
    text.append(id.substr(0, 6)).append("\xe2\x80\xa6");
    return text;
}

asio::awaitable<http::ApiResult<http::Reply>> list_api_keys(const http::AppState& state, http::Request& request,
                                                            records::CompanyQuery query) {
    QV_CO_CHECK(co_await require_admin(state, request));
    QV_CO_TRY(const auto keys,
              co_await access::list_company_api_keys(*state.pool, http::company_or_default(query.company_id)));
    nlohmann::json items = nlohmann::json::array();
    for (const auto& key : keys) items.push_back(key_json(key));
    co_return http::json_ok({{"items", std::move(items)}});
}

asio::awaitable<http::ApiResult<http::Reply>> create_api_key(const http::AppState& state, http::Request& request,
                                                             records::apikeys::CreateBody body) {
    QV_CO_CHECK(co_await require_admin(state, request));

    const std::string company = http::company_or_default(body.company_id);
    const std::string name(trim_white_space(body.name.value_or("")));
    if (name.empty()) co_return std::unexpected(http::validation_error("error.apikey.name_required"));

    const std::string id = new_uuid_hex();
    const std::string secret = quorvane::auth::generate_token_hex();
    QV_CO_TRY(auto hash, co_await hash_password_off_io(state, secret));
    const std::string prefix = display_prefix(id);
    access::ApiKey key{.company_id = company,
                       .id = id,
                       .name = name,
                       .prefix = prefix,
                       .hash = std::move(hash),
                       .created_at = now_time_text(),
                       .last_used_at = std::nullopt};
    QV_CO_CHECK(co_await access::insert_api_key(*state.pool, std::move(key)));
    co_return http::json_ok({{"id", id}, {"name", name}, {"prefix", prefix}, {"token", key_text(id, secret)}});
}

asio::awaitable<http::ApiResult<http::Reply>> revoke_api_key(const http::AppState& state, http::Request& request,
                                                             records::CompanyQuery query) {
    QV_CO_CHECK(co_await require_admin(state, request));

    const std::string id(request.param("id"));
    QV_CO_TRY(const auto matched,
              co_await access::set_api_key_revoked(*state.pool, http::company_or_default(query.company_id), id));
    if (matched == 0) co_return std::unexpected(http::not_found("ApiKey", id));
    co_return http::json_ok({{"status", "revoked"}});
}

http::Router apikey_routes() {
    http::Router router;
    router.get("/api/v1/api-keys", http::with_query<records::CompanyQuery>(list_api_keys));
    router.post("/api/v1/api-keys", http::with_body<records::apikeys::CreateBody>(create_api_key));
    router.del("/api/v1/api-keys/:id", http::with_query<records::CompanyQuery>(revoke_api_key));
    return router;
}

}  // namespace quorvane::access
