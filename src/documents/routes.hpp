#pragma once
// The document file routes: GET /api/v1/invoices/:id/pdf (inline PDF) and
// GET /api/v1/invoices/:id/nodl (the engine's filled document, a download).
#include "http/router.hpp"

namespace quorvane::documents {

// Loads the PDF fonts as it builds the routes, so that no request pays for them.
http::Router routes();

}  // namespace quorvane::documents
