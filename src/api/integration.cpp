/*
 * Registers the integration paths and puts the API key check in front of them. They share one
 * handler, so a request that passes the check gets status 501 with an empty body, whatever its
 * path parameters or body hold.
 */
#include "api/integration.hpp"

#include "api/integration_check.hpp"

namespace quorvane::api::integration {
namespace {

// Reads neither the state nor the request; the signature is the one the router expects of a
// handler.
boost::asio::awaitable<Reply> not_implemented(const AppState&, Request&) {
    co_return empty_reply(http::status::not_implemented);
}

}  // namespace

Router routes() {
    Router router;
    router.post("/api/v1/integration/relations", not_implemented);
    router.post("/api/v1/integration/catalog", not_implemented);
    router.post("/api/v1/integration/sales", not_implemented);
    router.get("/api/v1/integration/sales/:external_ref", not_implemented);
    router.post("/api/v1/integration/sales/:external_ref/invoice", not_implemented);
    router.post("/api/v1/integration/pos/transactions", not_implemented);
    router.post("/api/v1/integration/pos/close", not_implemented);
    router.get("/api/v1/integration/pos/batch", not_implemented);
    // Over the routes above only: other paths never meet the key check.
    router.layer(require_api_key);
    return router;
}

}  // namespace quorvane::api::integration
