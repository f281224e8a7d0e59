#pragma once
#include "http/router.hpp"

namespace quorvane::api {

// Every /api/v1 route of every area, merged in the fixed order, inside the session check.
http::Router router();

}  // namespace quorvane::api
