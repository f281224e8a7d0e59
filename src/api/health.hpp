#pragma once
#include "api/http.hpp"

namespace quorvane::api {

// GET /api/v1/health
boost::asio::awaitable<Reply> health(const AppState& state, Request& request);

}  // namespace quorvane::api
