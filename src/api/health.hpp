#pragma once
#include "http/message.hpp"

namespace quorvane::api {

// GET /api/v1/health
boost::asio::awaitable<http::Reply> health(const http::AppState& state, http::Request& request);

}  // namespace quorvane::api
