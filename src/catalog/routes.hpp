#pragma once
// The routes of the catalogue under /api/v1/catalog; only the API router
// includes this. What other areas need is in catalog/service.hpp.
//
//   GET    /api/v1/catalog?company_id=&search=      {"items":[...]}
//   POST   /api/v1/catalog                          {"id":"ART-00001","status":"created"}
//   POST   /api/v1/catalog/import                   {"created":..,"errors":[..],"skipped":..,"updated":..}
//   GET    /api/v1/catalog/export.csv               the CSV file (catalogus.csv)
//   GET    /api/v1/catalog/:id                      the item
//   PUT    /api/v1/catalog/:id                      {"id":...,"status":"updated"}
//   DELETE /api/v1/catalog/:id                      {"id":...,"status":"deleted"}
//
//   api.merge(catalog::routes());
#include "http/router.hpp"

namespace quorvane::catalog {

http::Router routes();

}  // namespace quorvane::catalog
