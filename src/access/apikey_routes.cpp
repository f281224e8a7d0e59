/*
 * Turns requests about API keys into calls of the key service and its results into JSON replies. A
 * handler first settles which company is meant, falling back to a default when the request names
 * none, then awaits the service; an error from there ends the handler and becomes the answer.
 */
#include "access/apikey_routes.hpp"

#include "access/apikey_service.hpp"
#include "common/try.hpp"
#include "http/app_state.hpp"
#include "http/extract.hpp"
#include "records/record_text_writer.hpp"

namespace quorvane::access {
namespace {

namespace asio = boost::asio;

// Leaves out `hash` and `company_id`, so listing keys does not send the stored hash to the client.
std::string api_key_text(const access::ApiKey& key) {
    return records::object_text("id", key.id, "name", key.name, "prefix", key.prefix, "created_at", key.created_at,
                                "last_used_at", key.last_used_at, "revoked", key.revoked);
}

}  // namespace

asio::awaitable<http::ApiResult<http::Reply>> list_api_keys(const http::AppState& state, http::Request&,
                                                            records::CompanyQuery query) {
    QV_CO_TRY(const auto keys, co_await load_api_keys(*state.pool, http::company_or_default(query.company_id)));
    co_return http::json_text_ok(
        records::ObjectText().add_text("items", records::array_text(keys, api_key_text)).finish());
}

asio::awaitable<http::ApiResult<http::Reply>> create_api_key(const http::AppState& state, http::Request&,
                                                             records::apikeys::CreateBody body) {
    QV_CO_TRY(const auto key,
              co_await add_api_key(state, http::company_or_default(body.company_id), std::move(body.name)));
    // `token` goes out here and in no other reply of these routes; the list can show only
    // `prefix`.
    co_return http::json_text_ok(
        records::object_text("id", key.id, "name", key.name, "prefix", key.prefix, "token", key.token));
}

asio::awaitable<http::ApiResult<http::Reply>> revoke_api_key(const http::AppState& state, http::Request& request,
                                                             records::CompanyQuery query) {
    // The company comes from the query and the id from the path, and both must fit the same key:
    // an id that belongs to another company answers NotFound. The row is kept, so a revoked key
    // still appears in the list.
    QV_CO_CHECK(
        co_await revoke_key(state, http::company_or_default(query.company_id), std::string(request.param("id"))));
    co_return http::json_text_ok(records::object_text("status", "revoked"));
}

http::Router apikey_routes() {
    using enum http::Caller;
    http::Router router;
    // The handlers do not check the caller themselves; they rely on `administrator` being named
    // with each route.
    router.get("/api/v1/api-keys", administrator, http::with_query<records::CompanyQuery>(list_api_keys));
    router.post("/api/v1/api-keys", administrator, http::with_body<records::apikeys::CreateBody>(create_api_key));
    router.del("/api/v1/api-keys/:id", administrator, http::with_query<records::CompanyQuery>(revoke_api_key));
    return router;
}

}  // namespace quorvane::access
