#pragma once
// The document routes of /api/v1/invoices and /api/v1/doc-kinds, without the
// output, e-mail and bookkeeping ones. Only the API's route table includes this;
// other areas call invoicing/service.hpp.
//
//   router.merge(invoicing::routes());
#include "http/router.hpp"

namespace quorvane::invoicing {

http::Router routes();

}  // namespace quorvane::invoicing
