#include "api/api_router.hpp"

#include "api/health.hpp"

namespace quorvane::api {

Router router() {
    Router api;
    api.get("/api/v1/health", health);
    return api;
}

}  // namespace quorvane::api
