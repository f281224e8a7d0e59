#pragma once
// The connectors API under /api/v1/integrations, for administrators: the
// catalogue, the company's integrations, their connection test, manual
// synchronisation and run history.
#include "http/router.hpp"

namespace quorvane::connectors {

http::Router routes();

}  // namespace quorvane::connectors
