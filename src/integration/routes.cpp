#include "integration/routes.hpp"

#include "integration/key_check.hpp"

namespace quorvane::integration {
namespace {

boost::asio::awaitable<http::Reply> not_implemented(const http::AppState&, http::Request&) {
    co_return http::empty_reply(http::status::not_implemented);
}

}  // namespace

http::Router routes() {
    http::Router router;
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

}  // namespace quorvane::integration
