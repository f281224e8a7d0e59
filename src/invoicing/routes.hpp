#pragma once
// The document routes of /api/v1/invoices and /api/v1/doc-kinds, without the
// output, e-mail and bookkeeping ones. Only the API's route table includes this;
// other areas call invoicing/service.hpp.
//
//   router.merge(invoicing::routes(ledger::invoice_booking_in));
#include "http/router.hpp"
#include "invoicing/service.hpp"

namespace quorvane::invoicing {

// `read_booking` gives the full view (GET /api/v1/invoices/:id) its `ledger`.
http::Router routes(BookingReader read_booking);

}  // namespace quorvane::invoicing
