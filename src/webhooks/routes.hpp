#pragma once
// The webhook test of an administrator; only the API router includes this.
//
//   POST /api/v1/webhooks/test?company_id=    {"delivered":true|false}, or 400
//                                             "error.webhook.not_configured"
//
//   api.merge(webhooks::routes());
#include "http/router.hpp"

namespace quorvane::webhooks {

http::Router routes();

}  // namespace quorvane::webhooks
