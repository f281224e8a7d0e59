#pragma once
// The routes of relations (customers) under /api/v1/relations; only the API
// router includes this. What other areas need is in relations/service.hpp.
//
//   GET    /api/v1/relations?company_id=&search=     {"items":[...]}
//   POST   /api/v1/relations                         {"id":"000001","status":"created"}
//   GET    /api/v1/relations/:id                     the relation
//   PUT    /api/v1/relations/:id                     {"id":...,"status":"updated"}
//   DELETE /api/v1/relations/:id                     {"id":...,"status":"deleted"}, or 409
//                                                    "error.relation.in_use"
//
//   api.merge(relations::routes());
#include "http/router.hpp"

namespace quorvane::relations {

http::Router routes();

}  // namespace quorvane::relations
