#pragma once
// The document e-mail routes: POST /api/v1/invoices/:id/email (one document) and
// POST /api/v1/bulk/email (a list of documents, one after the other).
#include "http/router.hpp"

namespace quorvane::documents {

http::Router email_routes();

}  // namespace quorvane::documents
