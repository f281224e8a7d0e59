#pragma once
// The routes of recurring templates under /api/v1/recurring; only the API
// router includes this. What other code needs is in recurring/service.hpp.
//
//   GET    /api/v1/recurring?company_id=      {"items":[...]}
//   POST   /api/v1/recurring                  {"id":"0001","status":"saved"}
//   POST   /api/v1/recurring/run              {"generated":1,"items":[...],"status":"ok"}
//                                             (+ "failed":[...] when a template failed)
//   GET    /api/v1/recurring/:id              the template
//   DELETE /api/v1/recurring/:id              {"status":"deleted"}
//
//   api.merge(recurring::routes());
#include "http/router.hpp"

namespace quorvane::recurring {

http::Router routes();

}  // namespace quorvane::recurring
