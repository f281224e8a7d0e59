#pragma once
#include "http/router.hpp"

namespace quorvane::api {

// Every /api/v1 route of every area, merged in the fixed order, inside the access layer
// (api/caller_check.hpp) that holds each request to who may call its route.
http::Router router();

}  // namespace quorvane::api
