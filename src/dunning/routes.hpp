#pragma once
// The routes of dunning; only the API router includes this. What other areas
// need is in dunning/service.hpp. Every route takes `company_id` in its query
// (absent or blank: "default"), the send route in its body.
//
//   GET    /api/v1/dunning/levels                      {"items":[level...]}
//   POST   /api/v1/dunning/levels                      {"id":"0004","status":"saved"}
//   DELETE /api/v1/dunning/levels/:id                  {"status":"deleted"}
//   GET    /api/v1/dunning/texts                       {"items":[text...]}
//   PUT    /api/v1/dunning/texts                       {"status":"saved"}
//   DELETE /api/v1/dunning/texts/:ordinal/:segment     {"status":"deleted"}
//   GET    /api/v1/dunning/overdue                     {"items":[row...]}
//   POST   /api/v1/invoices/:id/dunning                {"channel":"email","level":1,"printable":false,"status":"sent"}
//   GET    /api/v1/invoices/:id/dunning/preview?level= the letter's level, figures and texts
//   GET    /api/v1/invoices/:id/dunning/pdf?level=     the letter itself, inline "aanmaning-{number}.pdf"
//
//   api.merge(dunning::routes());
#include "http/router.hpp"

namespace quorvane::dunning {

http::Router routes();

}  // namespace quorvane::dunning
