#pragma once
// The coupling with the bookkeeping product Palomesh; only the API router
// includes this. Each route needs a session, none an administrator.
//
//   GET  /api/v1/ledger/test?company_id=                {"ok":true}, or 400 "error.ledger.unreachable"
//   GET  /api/v1/ledger/detect                          {"found":false} or
//                                                       {"base_url":...,"found":true,"version":...}
//   POST /api/v1/invoices/:id/book-in-ledger?company_id=
//        {"already_booked":...,"booking_ref":...,"document_number":...,"status":"booked"}
//
//   api.merge(ledger::routes());
#include "http/router.hpp"

namespace quorvane::ledger {

http::Router routes();

}  // namespace quorvane::ledger
