#pragma once
// The routes of relations (customers) under /api/v1/relations; only the API
// router includes this. What other areas need is in relations/service.hpp.
//
//   GET    /api/v1/relations?company_id=&search=     {"items":[...]}
//   POST   /api/v1/relations                         {"id":"000001","status":"created"}
//   GET    /api/v1/relations/:id                     the relation
//   PUT    /api/v1/relations/:id                     {"id":...,"status":"updated"}
//   DELETE /api/v1/relations/:id                     {"id":...,"status":"deleted"}, or 409
//                                                    "error.relation.in_use" while one of
//                                                    `use_checks` says that something names it
//
//   api.merge(relations::routes({invoicing::relation_has_documents, recurring::relation_has_templates}));
#include "http/router.hpp"
#include "relations/service.hpp"

namespace quorvane::relations {

http::Router routes(RelationUseChecks use_checks);

}  // namespace quorvane::relations
