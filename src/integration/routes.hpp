#pragma once
// The integration API for shops and point-of-sale systems: API-key routes, which
// the API's access layer puts behind the key check (see key_check.hpp) and
// outside the session check.
//
//   POST /api/v1/integration/relations
//   POST /api/v1/integration/catalog
//   POST /api/v1/integration/sales
//   GET  /api/v1/integration/sales/:external_ref
//   POST /api/v1/integration/sales/:external_ref/invoice
//   POST /api/v1/integration/pos/transactions
//   POST /api/v1/integration/pos/close
//   GET  /api/v1/integration/pos/batch
//
// The key alone decides the company: no handler reads one from the query or body.
#include "http/router.hpp"

namespace quorvane::integration {

http::Router routes();

}  // namespace quorvane::integration
