#pragma once
#include "api/router.hpp"

namespace quorvane::api {

// Every /api/v1 route of every area, merged in the fixed order, inside the session check.
Router router();

}  // namespace quorvane::api
