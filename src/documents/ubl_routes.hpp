#pragma once
// GET /api/v1/invoices/:id/ubl: an invoice as UBL 2.1 XML (SI-UBL 2.0), a download
// named "factuur-{number}.xml" ("factuur-concept.xml" for a draft).
#include "http/router.hpp"

namespace quorvane::documents {

http::Router ubl_routes();

}  // namespace quorvane::documents
