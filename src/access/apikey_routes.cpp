#include "access/apikey_routes.hpp"

#include "access/apikey_service.hpp"
#include "common/try.hpp"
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

asio::awaitable<http::ApiResult<http::Reply>> list_api_keys(const http::AppState& state, http::Request&,
                                                            records::CompanyQuery query) {
    QV_CO_TRY(const auto keys, co_await load_api_keys(*state.pool, http::company_or_default(query.company_id)));
    nlohmann::json items = nlohmann::json::array();
    for (const auto& key : keys) items.push_back(key_json(key));
    co_return http::json_ok({{"items", std::move(items)}});
}

asio::awaitable<http::ApiResult<http::Reply>> create_api_key(const http::AppState& state, http::Request&,
                                                             records::apikeys::CreateBody body) {
    QV_CO_TRY(const auto key,
              co_await add_api_key(state, http::company_or_default(body.company_id), std::move(body.name)));
    co_return http::json_ok({{"id", key.id}, {"name", key.name}, {"prefix", key.prefix}, {"token", key.token}});
}

asio::awaitable<http::ApiResult<http::Reply>> revoke_api_key(const http::AppState& state, http::Request& request,
                                                             records::CompanyQuery query) {
    QV_CO_CHECK(
        co_await revoke_key(state, http::company_or_default(query.company_id), std::string(request.param("id"))));
    co_return http::json_ok({{"status", "revoked"}});
}

http::Router apikey_routes() {
    using enum http::Caller;
    http::Router router;
    router.get("/api/v1/api-keys", administrator, http::with_query<records::CompanyQuery>(list_api_keys));
    router.post("/api/v1/api-keys", administrator, http::with_body<records::apikeys::CreateBody>(create_api_key));
    router.del("/api/v1/api-keys/:id", administrator, http::with_query<records::CompanyQuery>(revoke_api_key));
    return router;
}

}  // namespace quorvane::access
