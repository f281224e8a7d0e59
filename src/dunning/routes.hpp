#pragma once
// The routes of dunning; only the API router includes this. What other areas
// need is in dunning/service.hpp. Every route takes `company_id` in its query
// (absent or blank: "default").
//
//   GET    /api/v1/dunning/levels                      {"items":[level...]}
//   POST   /api/v1/dunning/levels                      {"id":"0004","status":"saved"}
//   DELETE /api/v1/dunning/levels/:id                  {"status":"deleted"}
//   GET    /api/v1/dunning/texts                       {"items":[text...]}
//   PUT    /api/v1/dunning/texts                       {"status":"saved"}
//   DELETE /api/v1/dunning/texts/:ordinal/:segment     {"status":"deleted"}
//   GET    /api/v1/dunning/overdue                     {"items":[row...]}
//   GET    /api/v1/invoices/:id/dunning/preview?level= the letter's level, figures and texts
//
//   api.merge(dunning::routes());
#include "http/router.hpp"

namespace quorvane::dunning {

http::Router routes();

}  // namespace quorvane::dunning
